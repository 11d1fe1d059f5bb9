// Runs one program through JxProcess and prints each signal with its data:
//   jx_process_demo --run="/bin/sh -c 'echo out; echo err >&2; exit 3'"
//   jx_process_demo --run="sleep 10" --stop-after-ms=100
// The command is split into words here (quotes and backslashes as a shell would take
// them); no shell runs it.
#include "core/io/JxProcess.h"
#include "core/runtime/JxCoreApplication.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Splits the --run text into words, starts the first as the program with the rest as its
// arguments, and prints signals until the process has finished. The handlers are connected before
// the start, so signals sent while starting find them in place. Output is read inside the ready
// handlers; termination and the optional timer both lead to close(). The processFinished handler
// sets the flag that lets main's loop end.
std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) {
                quote = 0;
            } else if (c == '\\' && quote == '"' && i + 1 < line.size()) {
                word += line[++i];
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            // An opening quote starts a word even when nothing follows inside it, so a '' b gives
            // three words, the second empty.
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) {
                words.push_back(word);
            }
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

// Drops all trailing newlines, not just one, and keeps those inside: "a\nb\n\n" becomes "a\nb".
std::string chomp(std::string text)
{
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::string run;
    // Negative means no timer; 0 is a valid delay and still sets one.
    long stopAfterMs = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--run=", 0) == 0) {
            run = arg.substr(6);
        } else if (arg.rfind("--stop-after-ms=", 0) == 0) {
            stopAfterMs = std::strtol(arg.c_str() + 16, nullptr, 10);
        }
    }
    const std::vector<std::string> words = splitWords(run);
    if (words.empty()) {
        std::fprintf(stderr, "usage: %s --run=\"program args...\" [--stop-after-ms=N]\n", argv[0]);
        return 2;
    }
    jx::JxCoreApplication app;
    jx::JxProcess process;
    bool finished = false;
    using jx::JxObject;
    using jx::JxProcess;
    JxObject::connect(&process, &JxProcess::deviceOpened, [] { std::printf("deviceOpened\n"); });
    JxObject::connect(&process, &JxProcess::readyReadStdOut,
                      [&] { std::printf("readyReadStdOut %s\n", chomp(process.read(0)).c_str()); });
    JxObject::connect(&process, &JxProcess::readyReadStdErr,
                      [&] { std::printf("readyReadStdErr %s\n", chomp(process.readStdErr(0)).c_str()); });
    JxObject::connect(&process, &JxProcess::processTerminated, [&](int code) {
        std::printf("processTerminated %d\n", code);
        process.close();
    });
    JxObject::connect(&process, &JxProcess::deviceClosed, [] { std::printf("deviceClosed\n"); });
    JxObject::connect(&process, &JxProcess::processFinished, [&] {
        std::printf("processFinished\n");
        finished = true;
    });
    std::string shown;
    std::vector<jx::JxString> args;
    for (const auto& word : words) {
        shown += (shown.empty() ? "" : " ") + JxProcess::quoteArgument(jx::JxString(word));
        // Compares addresses, not text, so only the program's own word is skipped: "echo echo"
        // still passes one argument.
        if (&word != &words.front()) {
            args.emplace_back(word);
        }
    }
    std::printf("running %s\n", shown.c_str());
    // The loop below ends only through the finished flag, so a failed start has to leave before
    // it.
    if (!process.start(jx::JxString(words.front()), args)) {
        return 1;
    }
    if (stopAfterMs >= 0) {
        app.addTimer([&] { process.close(); }, stopAfterMs * 1000, true, 0);
    }
    while (!finished) {
        (void)app.exec(100000);
    }
    return 0;
}
