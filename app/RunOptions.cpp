/*
 * Turns the command line into RunOptions in one pass from left to right. Each option is matched by
 * its exact text and moves the index past the values it takes; the first mistake ends the parse
 * with no options and a sentence in `problem`. The one rule between options is checked after the
 * loop.
 */
#include "app/RunOptions.h"

#include <charconv>

namespace vesk {

namespace {
bool ParseFrame(const std::string& text, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    // Reading stops at the first character that is no digit, so "12x" fails on `stop`, while "-1",
    // " 5" and a number beyond 64 bits fail on `error`; 0 is refused by the last test.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc{} && stop == end && value >= 1;
}
} // namespace

const char* RunOptionsUsage() {
    return "vesk [--headless] [--record FILE | --replay FILE] [--frames N] [--screenshot-at N FILE.png]... "
           "[--until TEXT] [--digest]";
}

std::optional<RunOptions> ParseRunOptions(const std::vector<std::string>& arguments, std::string& problem) {
    RunOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // The values an option takes, or a problem when the command line ends before them.
        auto values = [&](std::size_t count, const char* what) -> bool {
            // The last value sits at i + count: for "--frames" at index 2 of 3 arguments, 2 + 1 <
            // 3 is false and the option is refused.
            if (i + count < arguments.size()) return true;
            problem = "\"" + option + "\" needs " + what;
            return false;
        };
        if (option == "--headless") {
            options.headless = true;
        } else if (option == "--digest") {
            options.digest = true;
        } else if (option == "--record" || option == "--replay") {
            // The next argument is taken as it stands, even one that begins with dashes; when the
            // option is repeated, the last file wins.
            if (!values(1, "a file")) return std::nullopt;
            (option == "--record" ? options.recordPath : options.replayPath) = arguments[++i];
        } else if (option == "--frames") {
            if (!values(1, "a number of frames")) return std::nullopt;
            std::uint64_t frames = 0;
            if (!ParseFrame(arguments[++i], frames)) {
                problem =
                    "\"--frames\" takes a whole number of frames, at least 1, not \"" + arguments[i] + "\"";
                return std::nullopt;
            }
            options.frames = frames;
        } else if (option == "--screenshot-at") {
            if (!values(2, "a frame number and a file")) return std::nullopt;
            ScreenshotRequest request;
            if (!ParseFrame(arguments[i + 1], request.frame)) {
                problem =
                    "\"--screenshot-at\" takes a frame number, at least 1, not \"" + arguments[i + 1] + "\"";
                return std::nullopt;
            }
            request.path = arguments[i + 2];
            i += 2;
            // Requests add up in command-line order, not sorted by frame.
            options.screenshots.push_back(std::move(request));
        } else if (option == "--until") {
            if (!values(1, "a text")) return std::nullopt;
            if (arguments[++i].empty()) {
                problem = "\"--until\" needs a text that is not empty";
                return std::nullopt;
            }
            options.until = arguments[i];
        } else {
            problem = "unknown option \"" + option + "\"";
            return std::nullopt;
        }
    }
    // Checked at the end so the order of the two options does not matter.
    if (!options.recordPath.empty() && !options.replayPath.empty()) {
        problem = "\"--record\" and \"--replay\" cannot be used together";
        return std::nullopt;
    }
    return options;
}

} // namespace vesk
