// Times command lines run in the real windows (the Commander's Execute, Yield on) on the
// offscreen platform: drawing against the same line in the terminal program, printing
// many lines, and how soon Halt stops a running line. Prints one table.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <stdlib.h>

#include "core/init.h"
#include "frontend/cmdwind.h"
#include "frontend/main.h"
#include "frontend/mainwind.h"
#include "prims/wrksp.h"

namespace {
using Clock = std::chrono::steady_clock;
double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Counts the canvas's repaints, to show that a drawing appears while it runs.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) paints++;
        // Returning false passes the event on, so the canvas still paints while it is being
        // counted.
        return false;
    }
};

// Takes its own copy, so sorting leaves the caller's samples in order. An even count gives the
// upper middle value: with 4 samples, index 2. The vector must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The terminal program's time for `line`, start-up taken off (a run of "bye" alone).
double terminal_time(const std::string &cli, const std::string &line, int runs) {
    const std::string dir = std::filesystem::temp_directory_path() / "tessaly-window-bench.lg";
    auto once = [&](const std::string &text) {
        if (FILE *f = std::fopen(dir.c_str(), "w")) {
            std::fprintf(f, "%s\nbye\n", text.c_str());
            std::fclose(f);
        }
        // The clock starts once the script is written, so the time covers the shell, the program's
        // start and the line itself.
        const auto t = Clock::now();
        const std::string cmd = "'" + cli + "' < '" + dir + "' > /dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return -1.0;
        return since(t);
    };
    std::vector<double> with, without;
    // The two kinds of run alternate, so a slow change in machine load falls on both medians
    // alike.
    for (int i = 0; i < runs; i++) {
        with.push_back(once(line));
        without.push_back(once(""));
    }
    std::remove(dir.c_str());
    return median(with) - median(without);
}
} // namespace

int main(int argc, char **argv) {
    // A platform already set in the environment wins. It must be in place before QApplication is
    // constructed, which picks the platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::string config =
        std::filesystem::temp_directory_path() / "tessaly-window-bench-config";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const std::string cli = argc > 1 ? argv[1] : "";
    // Text that is not a number gives 0, raised to 1, so median never gets an empty vector and the
    // division by runs is never by zero.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    init();
    TMyApp tessaly("Tessaly Screen");
    tessaly.InitMainWindow();
    tessaly.ShowWindows();
    TMyWindow *w = tessaly.window();
    w->resize(900, 700);
    TMyCommandWindow *cmd = w->commander();
    PaintCounter counter;
    w->canvas()->viewport()->installEventFilter(&counter);
    // Handles the events left from showing and resizing the window, so that they are not timed
    // with the first line.
    for (int i = 0; i < 10; i++)
        QCoreApplication::processEvents();

    // The text is set before the clock starts, so only the execution is timed.
    auto execute = [&](const char *line) {
        cmd->input()->setText(QString::fromUtf8(line));
        const auto t = Clock::now();
        cmd->DoButtonExecute();
        return since(t);
    };
    auto repeat = [&](const char *line) {
        std::vector<double> t;
        for (int i = 0; i < runs; i++) {
            // Untimed, so each sample starts after the same clearing line and not on the previous
            // run's output.
            execute("cs ct");
            t.push_back(execute(line));
        }
        return median(t);
    };

    std::printf("%-44s %10s %12s\n", "window benchmark (offscreen, Yield on)", "window",
                "terminal");
    for (const char *draw : {"cs repeat 200000 [fd 1 rt 0.5]", "cs repeat 2000000 [fd 1 rt 0.5]"}) {
        counter.paints = 0;
        const double drawn = repeat(draw);
        const int paints = counter.paints / runs;
        const double term = cli.empty() ? -1 : terminal_time(cli, draw, runs);
        std::printf("%-44s %8.3f s %10.3f s   (%d repaints while drawing)\n", draw, drawn, term,
                    paints);
    }
    for (const char *line : {"repeat 5000 [print repcount]", "repeat 20000 [print repcount]"})
        std::printf("%-44s %8.3f s\n", line, repeat(line));

    // Halt pressed while a line runs: the time from the click to the line's end.
    for (const char *line : {"forever [fd 1 rt 0.5]", "forever [print repcount]"}) {
        std::vector<double> latency;
        for (int i = 0; i < runs; i++) {
            Clock::time_point pressed;
            // Armed before execute, which keeps this function busy: the click can only arrive
            // through events handled while the line runs. Capturing pressed by reference holds
            // because a forever line does not return before the click.
            QTimer::singleShot(300, [&] {
                pressed = Clock::now();
                cmd->findChild<QPushButton *>("515")->click();
            });
            execute(line);
            // Counts from the click, so the 300 ms of running before it are left out.
            latency.push_back(since(pressed));
            execute("cs ct");
        }
        // Seconds become milliseconds: 0.012 prints as 12.0 ms.
        std::printf("%-44s %8.1f ms\n", (std::string("Halt in ") + line).c_str(),
                    1000 * median(latency));
    }
    top_level.IsDirty = 0;
    // A directory that was never created is no error here.
    std::filesystem::remove_all(config);
    return 0;
}
