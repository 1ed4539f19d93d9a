// brell screen watch on a virtual desktop (tests/e2e/desktop): the processor time one
// reading of an ordinary window costs the reader, next to reading that window's title
// alone (the floor: the bus's round trips to find the window in front), and the
// resident memory of the real watcher after many readings, next to a one-shot brell
// command (the floor: the program itself).
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "platform/FrontWindowReader.h"
#include "support/Stopwatch.h"
#include "support/Subprocess.h"

using namespace brell;
using namespace std::chrono_literals;

namespace {

constexpr int samples = 40;
constexpr int rows = 150; // lines of an ordinary window, each an object of its own
constexpr int watchReadings = 60;
constexpr double cpuGoalMs = 50;
constexpr double memoryGoalMB = 30;

double cpuMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

std::string folder() {
    std::string path =
        std::filesystem::temp_directory_path().string() + "/brell-bench-watch-" + std::to_string(getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

// The median processor time of one reading, in milliseconds.
double medianReading(FrontWindowReader& reader, bool text) {
    std::vector<double> ms;
    for (int i = 0; i < samples; ++i) {
        double start = cpuMilliseconds();
        auto window = reader.read([text](const FrontWindow&) { return text; }, VisibleText::Limits{32000, 5000, 64});
        ms.push_back(cpuMilliseconds() - start);
        if (!window || (text && window->text.size() < 1000)) {
            std::printf("the test window was not read whole\n");
            std::exit(1);
        }
    }
    return bench::median(ms);
}

} // namespace

int main() {
    std::printf("Screen watch: an ordinary window of %d lines on a virtual desktop ", rows);
    bench::printLoad();
    const std::string dir = folder();
    const std::string control = dir + "/window";
    FileSystem::writeAtomically(control, "title=Harbour notes\ntext=Tides and charts for the week.\nrows=" +
                                             std::to_string(rows) + "\nversion=1\n");

    test::ProcessOptions sessionOptions;
    sessionOptions.args = {control};
    test::Subprocess session(BRELL_DESKTOP_SESSION, sessionOptions);
    std::string out;
    while (out.find("\nready\n") == std::string::npos && session.readSome(out, 60s)) {
    }
    if (out.find("\nready\n") == std::string::npos) {
        session.closeInput();
        auto r = session.wait(30s);
        std::printf("MISSED: the virtual desktop did not start: %s\n", r.err.c_str());
        return 0;
    }
    std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", dir}};
    for (const std::string name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS"}) {
        auto at = out.find(name + "=");
        env[name] = out.substr(at + name.size() + 1, out.find('\n', at) - at - name.size() - 1);
        ::setenv(name.c_str(), env[name].c_str(), 1);
    }
    ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    ::unsetenv("AT_SPI_BUS_ADDRESS");

    {
        auto reader = FrontWindowReader::forThisSystem();
        medianReading(*reader, true); // the first readings fill the library's cache
        double whole = medianReading(*reader, true);
        double title = medianReading(*reader, false);
        bench::printFigure("one reading of the window (processor)", whole, "its title alone", title, "ms",
                           whole / title, "<= " + std::to_string(int(cpuGoalMs)) + " ms", whole <= cpuGoalMs);
    }

    // The real watcher, after many readings of the same window.
    env["HOME"] = dir;
    env["XDG_CONFIG_HOME"] = dir + "/config";
    env["XDG_DATA_HOME"] = dir + "/data";
    env["BRELL_MEMORY_DB"] = dir + "/Memory.sqlite";
    env["BRELL_BOARD"] = dir + "/board.json";
    auto brell = [&](std::vector<std::string> args) {
        test::ProcessOptions options;
        options.args = std::move(args);
        options.setEnv = env;
        return test::run(std::string(BRELL_BIN_DIR) + "/brell", options);
    };
    brell({"memory", "on"});
    auto floor = brell({"screen", "on"});
    test::ProcessOptions watchOptions;
    watchOptions.args = {"screen", "watch", "--every", "0.1", "--verbose"};
    watchOptions.setEnv = env;
    test::Subprocess watch(std::string(BRELL_BIN_DIR) + "/brell", watchOptions);
    std::string lines;
    int seen = 0;
    while (seen < watchReadings && watch.readSome(lines, 30s)) {
        seen = 0;
        for (auto at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 1)) {
            ++seen;
        }
    }
    watch.kill(SIGINT);
    auto end = watch.wait(30s);
    double mb = end.peakMemoryKB / 1024.0;
    double floorMB = floor.peakMemoryKB / 1024.0;
    bench::printFigure("watcher's resident memory after " + std::to_string(seen) + " readings", mb, "brell screen on",
                       floorMB, "MB", mb / floorMB, "<= " + std::to_string(int(memoryGoalMB)) + " MB",
                       mb <= memoryGoalMB && seen >= watchReadings);

    session.closeInput();
    session.wait(30s);
    std::filesystem::remove_all(dir);
    return 0;
}
