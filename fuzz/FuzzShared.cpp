// Linked into every fuzz target. Undefined behaviour stops the target at its first report (reports
// made inside libraries are suppressed one function at a time in tools/ubsan.supp). Every run counts
// and hashes the inputs it executes and prints both at exit, so two runs of the same fixed run can
// be shown to have executed the same inputs. The target's own LLVMFuzzerTestOneInput is reached
// through the linker's --wrap, and this file is built without coverage so that the hashing adds no
// features of its own.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int __real_LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::uint64_t executedInputs = 0;
std::uint64_t inputsDigest = 14695981039346656037ull; // FNV-1a, 64 bits

void MixIntoDigest(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) inputsDigest = (inputsDigest ^ bytes[i]) * 1099511628211ull;
}

void PrintExecutedInputs() {
    std::fprintf(stderr, "[fuzz] executed inputs: %llu, digest %016llx\n",
                 static_cast<unsigned long long>(executedInputs), static_cast<unsigned long long>(inputsDigest));
}

} // namespace

extern "C" int __wrap_LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (executedInputs++ == 0) std::atexit(PrintExecutedInputs);
    // The length goes in first, so that inputs split differently do not hash alike.
    const std::uint64_t length = size;
    MixIntoDigest(reinterpret_cast<const std::uint8_t*>(&length), sizeof length);
    MixIntoDigest(data, size);
    return __real_LLVMFuzzerTestOneInput(data, size);
}

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1:suppressions=" VESK_UBSAN_SUPPRESSIONS;
}
