#pragma once
// The process's memory as the operating system sees it.

namespace vesk {

// Hands the heap's free pages back to the system. Freed memory otherwise stays with the process, and
// each scene's differently sized records leave more of it behind, so resident memory would creep up
// with every scene change.
void ReturnFreeMemoryToSystem();

// Has the heap sort the small blocks freed so far into its free lists now, in one pass while they are
// still in cache, instead of on some later request (in the middle of the next scene load).
void SettleFreedMemory();

// Resident memory of this process in kilobytes; -1 when the system does not say.
long ResidentKilobytes();

} // namespace vesk
