/*
 * Turns batches of profile spans into one JSON document on a background thread. Write only moves a
 * batch into the queue under the lock and wakes the thread; Run takes whatever has gathered,
 * formats it and writes it out. The constructor writes the opening of the document and the
 * destructor its end, so the thread has the file to itself in between. The origin and the comma
 * state belong to that thread while it runs.
 */
#include "platform/TraceWriter.h"

#include <cerrno>
#include <cstring>

#include "platform/Log.h"

namespace vesk {

std::unique_ptr<TraceWriter> TraceWriter::Open(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        Log(LogLevel::Error, "Profiler", "Cannot write the trace \"", path, "\": ", std::strerror(errno));
        return nullptr;
    }
    return std::unique_ptr<TraceWriter>(new TraceWriter(file, path));
}

TraceWriter::TraceWriter(std::FILE* file, std::string path) : file(file), path(std::move(path)) {
    std::fputs(
        "{\"displayTimeUnit\": \"ms\", \"traceEvents\": [\n"
        "{\"name\": \"thread_name\", \"ph\": \"M\", \"pid\": 1, \"tid\": 1, \"args\": {\"name\": \"main\"}}",
        file);
    // The metadata event above is already in the array, so the first span needs a comma before it.
    firstEvent = false;
    // Started last, because Run uses the file and firstEvent at once.
    thread = std::thread([this] { Run(); });
}

TraceWriter::~TraceWriter() {
    {
        std::lock_guard<std::mutex> guard(lock);
        // Set under the lock, so the thread cannot miss it between testing its condition and going
        // to sleep.
        stopping = true;
    }
    queued.notify_one();
    // The closing brackets must follow the last batch, so the thread has to finish first.
    thread.join();
    std::fputs("\n]}\n", file);
    if (std::fclose(file) != 0)
        Log(LogLevel::Error, "Profiler", "The trace \"", path,
            "\" could not be written whole: ", std::strerror(errno));
}

void TraceWriter::Write(std::vector<ProfileSpan> spans) {
    {
        std::lock_guard<std::mutex> guard(lock);
        queue.push_back(std::move(spans));
    }
    queued.notify_one();
}

void TraceWriter::Run() {
    std::vector<std::vector<ProfileSpan>> taken;
    std::string text;
    while (true) {
        {
            std::unique_lock<std::mutex> guard(lock);
            queued.wait(guard, [this] { return stopping || !queue.empty(); });
            // Swapping keeps the lock short: formatting and file output happen after it is
            // released, and Write does not wait for them.
            taken.swap(queue);
            // Stopping alone does not end the loop: batches still queued are written first, and
            // the next pass finds nothing and returns.
            if (taken.empty() && stopping) return;
        }
        text.clear();
        for (const auto& spans : taken)
            Format(spans, text);
        taken.clear();
        std::fwrite(text.data(), 1, text.size(), file);
        // Each batch reaches the file as it comes, so a trace of a game that is killed keeps its frames.
        std::fflush(file);
    }
}

void TraceWriter::Format(const std::vector<ProfileSpan>& spans, std::string& text) {
    char numbers[96];
    for (const ProfileSpan& span : spans) {
        if (origin < 0) origin = span.start;
        // Trace-event times are in microseconds, hence the division: a span from 5000 to 6500 with
        // origin 2000 gets ts 3.000 and dur 1.500.
        std::snprintf(numbers, sizeof numbers, "\"ts\": %.3f, \"dur\": %.3f",
                      static_cast<double>(span.start - origin) / 1e3,
                      static_cast<double>(span.end - span.start) / 1e3);
        text += firstEvent ? "\n" : ",\n";
        firstEvent = false;
        text += "{\"name\": \"";
        text += JsonEscaped(span.Name());
        text += "\", \"cat\": \"";
        text += ProfileCategoryName(span.category);
        text += "\", \"ph\": \"X\", ";
        text += numbers;
        text += ", \"pid\": 1, \"tid\": 1";
        if (!span.args.empty()) {
            text += ", \"args\": {";
            // Inserted unescaped, so args must already hold the inside of a JSON object.
            text += span.args;
            text += '}';
        }
        text += '}';
    }
}

std::string JsonEscaped(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            escaped += '\\';
            // The cast in the next test matters where char is signed: bytes from 0x80 up would be
            // negative there and be taken for control characters. They pass through unchanged.
            escaped += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace vesk
