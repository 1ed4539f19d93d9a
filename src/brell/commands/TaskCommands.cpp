// brell task set|done|show: the task a brell is on now, which its suggestions are for.
#include <CLI/CLI.hpp>

#include "BrellMemory/db/MemoryStore.h"
#include "brell/app/AppContext.h"
#include "brell/commands/Commands.h"
#include "brell/output/ShownDate.h"
#include "brell/output/TextOutput.h"
#include "util/ISODate.h"
#include "util/Json.h"
#include "util/Text.h"

namespace brell {
namespace {

// Holds the parsed arguments for set, done and show; each subcommand fills only the fields it
// declares, and require_subcommand(1) lets just one of them run per invocation.
struct TaskOptions {
    std::string brell;
    // Collects every word after BRELL; setTask joins them with single spaces, so `brell task set 3
    // fix login bug` gives the title "fix login bug".
    std::vector<std::string> title;
    std::optional<std::string> objective;
    bool json = false;
};

// Starts a new task or rewrites the one in progress, then reports which of these the store did by
// comparing the task before and after.
void setTask(AppContext& context, const TaskOptions& o) {
    Project p = findBrell(context, o.brell);
    std::string title = Text::join(o.title, " ");
    if (Text::isBlank(title)) {
        throw CommandError("a task needs a title: brell task set " + std::to_string(p.id) +
                           " TITLE [--objective TEXT]");
    }
    const auto& before = p.task;
    // A task that is done counts as no task here, so setting a title then starts a new one rather
    // than editing the finished one.
    bool editing = before && before->isActive();
    // Editing the title alone keeps the objective the task has.
    std::string objective = o.objective.value_or(editing ? before->objective : "");
    // The store returns nothing when the brell no longer exists, even though findBrell found it a
    // moment earlier.
    auto after = context.memory().setTask(p.id, title, objective);
    if (!after) {
        throw CommandError("brell " + std::to_string(p.id) + " was deleted meanwhile; " +
                           "list your brells with: brell brells list --all");
    }
    std::string named = "\u201c" + TextOutput::oneLine(after->title) + "\u201d";
    // A different task id means the store started a new task. The same id and revision means the
    // title and objective were already these. Otherwise the revision moved on, for example from 2
    // to 3 after the wording changed.
    if (!editing || before->id != after->id) {
        context.out << "Brell " << p.id << " is now on the task " << named << ".\n";
    } else if (before->revision == after->revision) {
        context.out << "Brell " << p.id << " is already on the task " << named << "; nothing changed.\n";
    } else {
        context.out << "Changed the task of brell " << p.id << " to " << named << " (revision " << after->revision
                    << "); suggestions made for the earlier wording were withdrawn.\n";
    }
}

// Only a task in progress can be completed; it is completed by its task id, not by the brell's id.
void completeTask(AppContext& context, const std::string& brell) {
    Project p = findBrell(context, brell);
    if (!p.task || !p.task->isActive()) {
        throw CommandError("brell " + std::to_string(p.id) + " has no task in progress; set one with: brell task set " +
                           std::to_string(p.id) + " TITLE");
    }
    context.memory().completeTask(p.task->id);
    context.out << "The task \u201c" << TextOutput::oneLine(p.task->title) << "\u201d of brell " << p.id
                << " is done; its open suggestions were withdrawn.\n";
}

// The JSON form gives "task": null when there is none and includes a task that is done; the text
// form says "In progress" or "Done".
void showTask(AppContext& context, const std::string& brell, bool json) {
    Project p = findBrell(context, brell);
    if (json) {
        Json task = nullptr;
        // Built only when a task exists, so the null above stays when there is none.
        if (p.task) {
            task = {{"id", p.task->id},
                    {"title", p.task->title},
                    {"objective", p.task->objective},
                    {"status", p.task->status},
                    {"revision", p.task->revision},
                    {"updatedAt", ISODate::format(p.task->updatedAt)}};
        }
        TextOutput::printJson(context.out, Json{{"brell", p.id}, {"name", p.name}, {"task", task}});
        return;
    }
    context.out << "Brell " << p.id << " \u201c" << TextOutput::oneLine(p.name) << "\u201d\n";
    if (!p.task) {
        context.out << "No task yet; set one with: brell task set " << p.id << " TITLE\n";
        return;
    }
    context.out << "Task: " << TextOutput::oneLine(p.task->title) << "\n";
    if (!Text::isBlank(p.task->objective)) {
        context.out << "Objective: " << TextOutput::oneLine(p.task->objective) << "\n";
    }
    context.out << (p.task->isActive() ? "In progress" : "Done") << ", revision " << p.task->revision
                << ", last changed " << ShownDate::format(p.task->updatedAt) << "\n";
}

} // namespace

// Each callback holds the shared options, which keeps them alive after this returns; context is
// captured by reference and must outlive the parsing of app.
void registerTaskCommands(CLI::App& app, AppContext& context) {
    auto o = std::make_shared<TaskOptions>();
    auto* task = app.add_subcommand("task", "Set, finish or show the task a brell is on");
    task->require_subcommand(1);

    auto* set = task->add_subcommand("set", "Set the brell's task, or change the one in progress");
    set->add_option("BRELL", o->brell, "The brell's id or name")->required();
    set->add_option("TITLE", o->title, "What you are doing now (at most 120 characters)")->required();
    set->add_option("--objective", o->objective, "What you want from it (at most 600 characters)");
    set->callback([&context, o] { setTask(context, *o); });

    auto* done = task->add_subcommand("done", "Mark the brell's task done");
    done->add_option("BRELL", o->brell, "The brell's id or name")->required();
    done->callback([&context, o] { completeTask(context, o->brell); });

    auto* show = task->add_subcommand("show", "Show the brell's current task");
    show->add_option("BRELL", o->brell, "The brell's id or name")->required();
    show->add_flag("--json", o->json, "Print the task as JSON");
    show->callback([&context, o] { showTask(context, o->brell, o->json); });
}

} // namespace brell
