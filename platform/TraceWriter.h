#pragma once
// Writes profiled frames as trace-event JSON (one complete event per span), the format Perfetto
// and Chromium's trace viewer open. The frame hands its spans over and goes on: a thread of the
// writer formats and writes them.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FrameProfiler.h"

namespace vesk {

class TraceWriter final : public TraceSink {
public:
    // Null, with the reason in the log, when the file cannot be made.
    static std::unique_ptr<TraceWriter> Open(const std::string& path);
    // Writes what is queued and closes the JSON document.
    ~TraceWriter() override;
    TraceWriter(const TraceWriter&) = delete;
    TraceWriter& operator=(const TraceWriter&) = delete;

    void Write(std::vector<ProfileSpan> spans) override;
    const std::string& Path() const { return path; }

private:
    TraceWriter(std::FILE* file, std::string path);
    void Run();
    void Format(const std::vector<ProfileSpan>& spans, std::string& text);

    std::FILE* file;
    std::string path;
    std::int64_t origin = -1; // the first span's start: time 0 of the trace
    bool firstEvent = true;
    std::mutex lock;
    std::condition_variable queued;
    std::vector<std::vector<ProfileSpan>> queue;
    bool stopping = false;
    std::thread thread;
};

// `text` with the characters JSON strings cannot hold as they are escaped.
std::string JsonEscaped(std::string_view text);

} // namespace vesk
