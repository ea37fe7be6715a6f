#pragma once
// The process's memory as the operating system sees it.

namespace vesk {

// Hands the heap's free pages back to the system. Freed memory otherwise stays with the process, and
// each scene's differently sized records leave more of it behind, so resident memory would creep up
// with every scene change.
void ReturnFreeMemoryToSystem();

// Resident memory of this process in kilobytes; -1 when the system does not say.
long ResidentKilobytes();

} // namespace vesk
