#pragma once
// Captures an output stream: what is written is cut into lines and handed to the log at debug level
// (the engine's own messages go to the log directly, each with its level).
#include <cstdint>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>
#include <unordered_map>

namespace vesk {

class StreamRedirector : public std::streambuf {
public:
    explicit StreamRedirector(std::ostream& stream, std::uint64_t threshold = 1024);
    ~StreamRedirector() override;
    StreamRedirector(const StreamRedirector&) = delete;
    StreamRedirector& operator=(const StreamRedirector&) = delete;

    // Text written by the calling thread since its last flush.
    std::string PendingText();

protected:
    int_type overflow(int_type c) override;

private:
    void FlushPending(std::string& text);

    // Pending length above which text is handed over even without a line break.
    std::uint64_t threshold;
    std::ostream& stream;
    std::streambuf* previousBuffer;
    // One pending text per writing thread, so lines of concurrent writers never mix.
    std::unordered_map<std::thread::id, std::string> pending;
    std::mutex lock;
};

} // namespace vesk
