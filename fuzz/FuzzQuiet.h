#pragma once
// The readers report every problem on the standard streams; while fuzzing that text is noise that
// slows each run, so the targets send it nowhere.
#include <iostream>
#include <streambuf>

namespace vesk {

inline void SilenceStandardStreams() {
    struct Nowhere : std::streambuf {
        int overflow(int c) override { return c; }
    };
    static Nowhere nowhere;
    std::cout.rdbuf(&nowhere);
    std::cerr.rdbuf(&nowhere);
}

} // namespace vesk
