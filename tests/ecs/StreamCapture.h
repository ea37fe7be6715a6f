#pragma once
#include <ostream>
#include <sstream>
#include <string>


// Collects what is written to a stream (std::cout, std::cerr) while it lives.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream) : target(stream), old(stream.rdbuf(buffer.rdbuf())) {}
    ~StreamCapture() { target.rdbuf(old); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    std::string Text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    std::ostream& target;
    std::streambuf* old;
};
