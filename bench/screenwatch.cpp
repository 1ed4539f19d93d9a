// brell screen watch on a virtual desktop (tests/e2e/desktop) with heavy windows in
// front: a GTK text view of 100,000 lines scrolled to its end, and a page of 20,000
// list items (thirty showing) in a real Chromium and a real Firefox. For each, the real
// watcher reads the window five times a second; the figures are its processor time
// per reading and that of the application it reads (next to what the application
// spends in the same time unwatched: the floor), its resident memory after 20 and
// after 200 readings of a page that changes under it, and how long Ctrl-C takes.
//
// The watcher is the brell in BRELL_BENCH_BIN (a folder) when set, else this build's,
// so one bench measures two builds.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "support/Stopwatch.h"
#include "support/Subprocess.h"

using namespace brell;
using namespace std::chrono_literals;

namespace {

constexpr int steadyReadings = 50;
constexpr int changingReadings = 200;
constexpr double cpuGoalMs = 50;
constexpr double memoryGoalMB = 30;
constexpr const char* every = "0.2";

std::string folder() {
    std::string path =
        std::filesystem::temp_directory_path().string() + "/brell-bench-watch-" + std::to_string(getpid());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A process's processor time so far, in milliseconds; 0 when it is gone.
double cpuMs(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    std::string field;
    for (char c : stat.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < 13) {
        return 0;
    }
    // utime and stime, the 14th and 15th fields of the line.
    double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The processor time of every process whose command line holds `mark`.
double cpuMsOf(const std::string& mark) {
    double total = 0;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc ? readdir(proc) : nullptr) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid > 0 && readFile("/proc/" + std::to_string(pid) + "/cmdline").find(mark) != std::string::npos) {
            total += cpuMs(pid);
        }
    }
    if (proc) {
        closedir(proc);
    }
    return total;
}

double rssMB(pid_t pid) {
    std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    auto at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::atof(status.c_str() + at + 6) / 1024.0;
}

struct Desktop {
    std::unique_ptr<test::Subprocess> session;
    std::map<std::string, std::string> env;
};

struct Watch {
    double cpuPerReading = 0;
    double appPerReading = 0;
    double appIdlePerReading = 0;
    double rssEarlyMB = 0;
    double rssLateMB = 0;
    double stopSeconds = 0;
    int readings = 0;
    std::string firstText;
};

class Bench {
public:
    Bench(std::string dir, std::map<std::string, std::string> env, std::string brell)
        : dir_(std::move(dir)), env_(std::move(env)), brell_(std::move(brell)) {}

    test::ProcessResult run(std::vector<std::string> args) {
        test::ProcessOptions options;
        options.args = std::move(args);
        options.setEnv = env_;
        return test::run(brell_, options);
    }

    // Runs the watcher on whatever is in front: `steady` readings for its cost, then
    // `changing` more, for its memory; `mark` names the application's processes.
    Watch watch(const std::string& mark, int steady, int changing) {
        Watch out;
        // What the application spends unwatched, over as long as the steady readings take.
        if (steady > 0) {
            double idleStart = cpuMsOf(mark);
            std::this_thread::sleep_for(std::chrono::duration<double>(steady * std::atof(every)));
            out.appIdlePerReading = (cpuMsOf(mark) - idleStart) / steady;
        }

        test::ProcessOptions options;
        options.args = {"screen", "watch", "--every", every, "--verbose"};
        options.setEnv = env_;
        test::Subprocess watcher(brell_, options);
        std::string lines;
        // Each wait is bounded: a watcher that takes longer is measured on what it did.
        const auto giveUp = std::chrono::steady_clock::now() + 240s;
        auto await = [&](int count) {
            while (readingsIn(lines) < count && std::chrono::steady_clock::now() < giveUp &&
                   watcher.readSome(lines, 60s)) {
            }
            return readingsIn(lines);
        };
        int seen = await(1);
        if (steady > 0) {
            double cpuStart = cpuMs(watcher.pid());
            double appStart = cpuMsOf(mark);
            int first = seen;
            seen = await(1 + steady);
            int done = std::max(1, seen - first);
            out.cpuPerReading = (cpuMs(watcher.pid()) - cpuStart) / done;
            out.appPerReading = (cpuMsOf(mark) - appStart) / done;
        }
        if (changing > 0) {
            seen = await(1 + steady + 20);
            out.rssEarlyMB = rssMB(watcher.pid());
            seen = await(1 + steady + changing);
        }
        out.rssLateMB = rssMB(watcher.pid());
        auto stopping = std::chrono::steady_clock::now();
        watcher.kill(SIGINT);
        watcher.wait(60s);
        out.stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopping).count();
        out.readings = seen;
        return out;
    }

private:
    static int readingsIn(const std::string& lines) {
        int n = 0;
        for (char c : lines) {
            n += c == '\n' ? 1 : 0;
        }
        return n;
    }

    std::string dir_;
    std::map<std::string, std::string> env_;
    std::string brell_;
};

void report(const std::string& what, const Watch& w, bool memory) {
    bench::printFigure(what + ": watcher per reading", w.cpuPerReading, "-", 0, "ms CPU", 0,
                       "<= " + std::to_string(int(cpuGoalMs)) + " ms", w.cpuPerReading <= cpuGoalMs);
    bench::printFigure(what + ": application per reading", w.appPerReading, "unwatched, same time", w.appIdlePerReading,
                       "ms CPU", w.appIdlePerReading > 0 ? w.appPerReading / w.appIdlePerReading : 0, "-", true);
    if (memory) {
        bench::printFigure(what + ": watcher RSS after " + std::to_string(changingReadings) + " readings", w.rssLateMB,
                           "after 20 readings", w.rssEarlyMB, "MB", w.rssEarlyMB > 0 ? w.rssLateMB / w.rssEarlyMB : 0,
                           "<= " + std::to_string(int(memoryGoalMB)) + " MB, flat",
                           w.rssLateMB <= memoryGoalMB && w.rssLateMB <= w.rssEarlyMB * 1.1);
    }
    std::printf("(%s: %d readings)\n", what.c_str(), w.readings);
    bench::printFigure(what + ": Ctrl-C to exit", w.stopSeconds, "-", 0, "s", 0, "<= 1 s", w.stopSeconds <= 1);
}

// A page of 20,000 list items, opened scrolled to its middle. With `changing`, the page
// builds a new list of new items every two seconds, as a reader moving from one heavy
// page to the next sees.
void writeList(const std::string& path, bool changing) {
    std::string items;
    for (int i = 0; i < 20000; ++i) {
        items += "<li id=i" + std::to_string(i) + ">Item " + std::to_string(i) + " of the list, about tides</li>";
    }
    std::string script = changing
                             ? "<script>let g = 0; setInterval(() => { g++; const ul = document.createElement('ul');"
                               " for (let i = 0; i < 20000; i++) { const li = document.createElement('li');"
                               " li.textContent = 'Item ' + i + ' of list ' + g + ', about harbours';"
                               " ul.appendChild(li); } document.querySelector('ul').replaceWith(ul);"
                               " document.title = 'Long list ' + g; }, 2000);</script>"
                             : "";
    FileSystem::writeAtomically(path, "<!doctype html><title>Long list</title><h1>Harbour list</h1><ul>" + items +
                                          "</ul>" + script);
}

} // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("Screen watch: heavy windows on a virtual desktop, the real watcher every %s s ", every);
    bench::printLoad();
    const std::string dir = folder();
    const std::string control = dir + "/window";
    FileSystem::writeAtomically(control, "title=Harbour log\ntext=\nlines=100000\nversion=1\n");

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
    }
    for (int i = 0; i < 600 && FileSystem::read(control + ".shown").value_or("") != "1"; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    env["HOME"] = dir;
    env["XDG_CONFIG_HOME"] = dir + "/config";
    env["XDG_DATA_HOME"] = dir + "/data";
    env["BRELL_MEMORY_DB"] = dir + "/Memory.sqlite";
    env["BRELL_BOARD"] = dir + "/board.json";
    const char* other = std::getenv("BRELL_BENCH_BIN");
    const std::string brell = std::string(other != nullptr && *other != '\0' ? other : BRELL_BIN_DIR) + "/brell";
    std::printf("watcher: %s\n", brell.c_str());
    Bench bench(dir, env, brell);
    bench.run({"memory", "on"});
    bench.run({"screen", "on"});

    // The text view, in front from the start.
    report("text view, 100,000 lines", bench.watch(control, steadyReadings, 0), false);

    // The page in each browser: steady for the processor time, then changing under the
    // watcher for its memory.
    const std::string page = dir + "/list.html";
    struct Browser {
        std::string name;
        std::string program;
        std::function<std::vector<std::string>(const std::string& profile, const std::string& url)> args;
        std::map<std::string, std::string> env;
    };
    const Browser browsers[] = {
        {"Chromium",
         "/usr/bin/chromium",
         [](const std::string& profile, const std::string& url) {
             return std::vector<std::string>{"--no-sandbox",
                                             "--force-renderer-accessibility",
                                             "--user-data-dir=" + profile,
                                             "--no-first-run",
                                             "--no-default-browser-check",
                                             "--disable-gpu",
                                             "--window-size=1000,700",
                                             url};
         },
         {{"ACCESSIBILITY_ENABLED", "1"}}},
        {"Firefox",
         "/usr/bin/firefox",
         [](const std::string& profile, const std::string& url) {
             return std::vector<std::string>{"--no-remote", "--new-instance", "--profile", profile, "--width",
                                             "1000",        "--height",       "700",       url};
         },
         {{"GNOME_ACCESSIBILITY", "1"}}},
    };
    for (const auto& browser : browsers) {
        if (!FileSystem::exists(browser.program)) {
            std::printf("MISSED: %s is not installed\n", browser.program.c_str());
            continue;
        }
        Watch steady;
        Watch changing;
        for (bool changes : {false, true}) {
            writeList(page, changes);
            const std::string profile = dir + "/profile-" + browser.name + (changes ? "-changing" : "");
            std::filesystem::create_directories(profile);
            test::ProcessOptions options;
            options.args = browser.args(profile, "file://" + page + "#i10000");
            options.setEnv = env;
            for (const auto& [k, v] : browser.env) {
                options.setEnv[k] = v;
            }
            options.unsetEnv = {"MOZ_HEADLESS"};
            test::Subprocess process(browser.program, options);
            // Until the page is in front and read, and a little more for it to settle.
            const auto giveUp = std::chrono::steady_clock::now() + 90s;
            while (std::chrono::steady_clock::now() < giveUp) {
                if (bench.run({"screen", "watch", "--once"}).out.find("Long list") != std::string::npos) {
                    break;
                }
                std::this_thread::sleep_for(200ms);
            }
            std::this_thread::sleep_for(3s);
            Watch measured = bench.watch(profile, changes ? 0 : steadyReadings, changes ? changingReadings : 0);
            (changes ? changing : steady) = measured;
            process.kill(SIGTERM);
            process.wait(30s);
        }
        steady.rssEarlyMB = changing.rssEarlyMB;
        steady.rssLateMB = changing.rssLateMB;
        report(browser.name + ", 20,000 items", steady, true);
    }

    session.closeInput();
    session.wait(30s);
    std::filesystem::remove_all(dir);
    return 0;
}
