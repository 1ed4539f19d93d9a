// FrontWindowReader over AT-SPI, the desktop's accessibility bus: the one file that
// calls libatspi and GLib. Every object, string, state set and error the library hands
// out is owned by a small unique_ptr at once.
#include "platform/FrontWindowReader.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

#include <atspi/atspi.h>
// After atspi.h, which it needs: the application's table of the objects it knows.
#include <atspi/atspi-application.h>
#include <dbus/dbus.h>
#include <gio/gio.h>

#include "platform/Environment.h"
#include "platform/FileSystem.h"
#include "util/Text.h"

namespace brell {
namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct Free {
    void operator()(gchar* text) const { g_free(text); }
};
template <typename T> using Owned = std::unique_ptr<T, ObjectUnref>;
using OwnedText = std::unique_ptr<gchar, Free>;

// One GError slot; the error, when a call set it, is freed with the slot.
class Failure {
public:
    GError** slot() { return &error_; }
    bool failed() const { return error_ != nullptr; }
    // The call went unanswered past the library's timeout.
    bool timedOut() const {
        return error_ != nullptr && error_->message != nullptr && std::strstr(error_->message, "timeout") != nullptr;
    }
    ~Failure() {
        if (error_ != nullptr) {
            g_error_free(error_);
        }
    }

private:
    GError* error_ = nullptr;
};

std::string taken(gchar* text) {
    OwnedText owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

// A call that took this long went unanswered: the library gives up after a second.
constexpr std::chrono::milliseconds unanswered{900};

// How many processes that stopped answering a reader remembers.
constexpr std::size_t knownProcesses = 256;

const char* const busLost =
    "the desktop's accessibility bus went away, so the window in front can no longer be read; start brell screen "
    "watch again once the desktop session is back (the screen watch service does so by itself).";

const char* const turnItOn =
    "the desktop's accessibility bus cannot be reached, so the window in front cannot be read; turn on "
    "assistive technologies (on GNOME: gsettings set org.gnome.desktop.interface toolkit-accessibility true), "
    "then log out and in again and run brell screen watch from that session.";

// The session bus's address as the session announces it, never one started for us:
// GLib would otherwise launch a bus of its own on an X display.
std::optional<std::string> sessionBusAddress() {
    if (auto address = Environment::nonEmptyValue("DBUS_SESSION_BUS_ADDRESS")) {
        return address;
    }
    if (auto runtime = Environment::nonEmptyValue("XDG_RUNTIME_DIR")) {
        std::string socket = Environment::join(*runtime, "bus");
        if (FileSystem::exists(socket)) {
            return "unix:path=" + socket;
        }
    }
    return std::nullopt;
}

Owned<GDBusConnection> connect(const std::string& address, bool messageBus) {
    Failure failure;
    auto flags = static_cast<GDBusConnectionFlags>(
        G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
        (messageBus ? G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION : G_DBUS_CONNECTION_FLAGS_NONE));
    GDBusConnection* connection =
        g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, failure.slot());
    return Owned<GDBusConnection>(failure.failed() ? nullptr : connection);
}

// The accessibility bus's address: AT_SPI_BUS_ADDRESS, else what its launcher on the
// session bus answers. With `start`, the session bus may start the launcher.
std::optional<std::string> accessibilityBusAddress(bool start) {
    if (auto address = Environment::nonEmptyValue("AT_SPI_BUS_ADDRESS")) {
        return address;
    }
    auto session = sessionBusAddress();
    if (!session) {
        return std::nullopt;
    }
    auto connection = connect(*session, true);
    if (!connection) {
        return std::nullopt;
    }
    Failure failure;
    GVariant* reply = g_dbus_connection_call_sync(
        connection.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
        start ? G_DBUS_CALL_FLAGS_NONE : G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, failure.slot());
    if (failure.failed() || reply == nullptr) {
        return std::nullopt;
    }
    const gchar* address = nullptr;
    g_variant_get(reply, "(&s)", &address);
    std::string out = address != nullptr ? address : "";
    g_variant_unref(reply);
    return out.empty() ? std::nullopt : std::optional<std::string>(out);
}

bool reachable(bool start) {
    auto address = accessibilityBusAddress(start);
    return address && connect(*address, true) != nullptr;
}

// The file name at the end of `path`.
std::string_view fileName(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Programs that run a script named after them on their command line.
bool isInterpreter(std::string_view name) {
    for (std::string_view prefix : {"python", "perl", "ruby", "node", "nodejs", "mono", "java", "gjs", "lua", "sh",
                                    "bash", "dash", "env", "electron", "php", "tclsh", "wish", "qmlscene"}) {
        if (name.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// At most `limit` bytes of a file of /proc.
std::string readProc(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string out(limit, '\0');
    in.read(out.data(), static_cast<std::streamsize>(limit));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

// What a process is called, by every name that cannot be borrowed or cut short: its
// executable's file name (the kernel keeps only 15 characters of it as the process
// name), the program and the script its command line names, and the desktop file id it
// was launched from when that launch was its own (GIO_LAUNCHED_DESKTOP_FILE_PID names
// it; a program started from a terminal inherits the terminal's), or the flatpak or
// snap it runs in. Read from /proc, only the variables named here.
struct ProcessNames {
    std::string appID; // the desktop file id, else the executable's name
    std::vector<std::string> names;
};

ProcessNames namesOf(unsigned pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    constexpr std::size_t environLimit = 1 << 20;
    constexpr std::size_t commandLimit = 1 << 16;
    std::optional<std::string> flatpak;
    std::optional<std::string> snap;
    std::optional<std::string> launched;
    std::optional<std::string> launchedBy;
    for (const auto& entry : Text::split(readProc(proc + "/environ", environLimit), '\0')) {
        std::string_view e = entry;
        if (e.starts_with("FLATPAK_ID=") && e.size() > 11) {
            flatpak = std::string(e.substr(11));
        } else if (e.starts_with("SNAP_NAME=") && e.size() > 10) {
            snap = std::string(e.substr(10));
        } else if (e.starts_with("GIO_LAUNCHED_DESKTOP_FILE=")) {
            std::string_view file = fileName(e.substr(26));
            if (file.ends_with(".desktop")) {
                file.remove_suffix(8);
            }
            launched = std::string(file);
        } else if (e.starts_with("GIO_LAUNCHED_DESKTOP_FILE_PID=")) {
            launchedBy = std::string(e.substr(30));
        }
    }
    ProcessNames out;
    auto note = [&out](std::string_view name) {
        if (!name.empty() && std::find(out.names.begin(), out.names.end(), name) == out.names.end()) {
            out.names.emplace_back(name);
        }
    };
    std::error_code error;
    std::string exe = std::filesystem::read_symlink(proc + "/exe", error).string();
    if (exe.ends_with(" (deleted)")) {
        exe.resize(exe.size() - 10); // upgraded while it runs
    }
    const std::string executable(fileName(exe));
    note(executable);
    std::vector<std::string> arguments = Text::split(readProc(proc + "/cmdline", commandLimit), '\0');
    if (arguments.size() <= 2 && !arguments.empty() && arguments[0].find(' ') != std::string::npos) {
        // A program that wrote its command line over as one line (browsers do).
        arguments = Text::split(arguments[0], ' ');
    }
    if (!arguments.empty()) {
        const std::string program(fileName(arguments[0]));
        note(program);
        if (isInterpreter(executable) || isInterpreter(program)) {
            for (std::size_t i = 1; i < arguments.size(); ++i) {
                if (!arguments[i].empty() && arguments[i][0] != '-') {
                    note(fileName(arguments[i]));
                    break;
                }
            }
        }
    }
    if (snap) {
        note(*snap); // a snap's name, which only its own processes carry
    }
    std::optional<std::string> own = flatpak;
    if (!own && launched && !launched->empty() && launchedBy == std::to_string(pid)) {
        own = launched;
    }
    if (own) {
        note(*own);
        out.appID = *own;
    } else if (!executable.empty()) {
        out.appID = executable;
    } else {
        std::ifstream comm(proc + "/comm");
        std::getline(comm, out.appID);
    }
    return out;
}

// What one reading learns on its way (the page's address, whether it is still loading)
// and what it may still spend: every call on the bus counts, and once the budget is
// spent, the reading is cancelled or an application stopped answering, nothing more is
// asked.
struct Reading {
    std::optional<std::string> address;
    bool busy = false;
    bool hung = false; // a call went unanswered past the timeout
    std::size_t calls = 0;
    std::size_t budget = 0;
    const CancelToken* cancel = nullptr;

    bool spend(std::size_t n = 1) {
        if (hung || calls + n > budget || (cancel != nullptr && cancel->cancelled())) {
            return false;
        }
        calls += n;
        return true;
    }
    // Notes a call that failed because its application did not answer in time.
    void check(const Failure& failure) {
        if (failure.timedOut()) {
            hung = true;
        }
    }
};

// Whether the object is in `state`. The library says nothing when the call for the
// states times out (the set comes back empty), so a call that took as long as the
// timeout counts as unanswered.
bool hasState(AtspiAccessible* object, AtspiStateType state, Reading* reading = nullptr) {
    const auto asked = std::chrono::steady_clock::now();
    Owned<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    if (reading != nullptr && std::chrono::steady_clock::now() - asked >= unanswered) {
        reading->hung = true;
    }
    return states && atspi_state_set_contains(states.get(), state);
}

AtspiRole roleOf(AtspiAccessible* object, Reading* reading = nullptr) {
    Failure failure;
    AtspiRole role = atspi_accessible_get_role(object, failure.slot());
    if (reading != nullptr) {
        reading->check(failure);
    }
    return failure.failed() ? ATSPI_ROLE_INVALID : role;
}

int childCountOf(AtspiAccessible* object, Reading* reading = nullptr) {
    Failure failure;
    int count = atspi_accessible_get_child_count(object, failure.slot());
    if (reading != nullptr) {
        reading->check(failure);
    }
    return failure.failed() || count < 0 ? 0 : count;
}

Owned<AtspiAccessible> childOf(AtspiAccessible* object, int index, Reading* reading = nullptr) {
    Failure failure;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, index, failure.slot());
    if (reading != nullptr) {
        reading->check(failure);
    }
    if (failure.failed() && child != nullptr) {
        g_object_unref(child);
        child = nullptr;
    }
    return Owned<AtspiAccessible>(child);
}

std::string nameOf(AtspiAccessible* object, Reading* reading = nullptr) {
    Failure failure;
    std::string name = taken(atspi_accessible_get_name(object, failure.slot()));
    if (reading != nullptr) {
        reading->check(failure);
    }
    return failure.failed() ? std::string() : name;
}

AccessibleNode::Kind kindOf(AtspiRole role) {
    using Kind = AccessibleNode::Kind;
    switch (role) {
    case ATSPI_ROLE_PASSWORD_TEXT:
        return Kind::secret;
    case ATSPI_ROLE_INVALID:
        return Kind::hidden;
    case ATSPI_ROLE_TITLE_BAR:
    case ATSPI_ROLE_TOOL_BAR:
    case ATSPI_ROLE_MENU_BAR:
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_PAGE_TAB_LIST:
    case ATSPI_ROLE_STATUS_BAR:
    case ATSPI_ROLE_SCROLL_BAR:
    case ATSPI_ROLE_TOOL_TIP:
        return Kind::chrome;
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
    case ATSPI_ROLE_SLIDER:
    case ATSPI_ROLE_SPIN_BUTTON:
        return Kind::control;
    case ATSPI_ROLE_DOCUMENT_WEB:
        return Kind::document;
    default:
        return Kind::shown;
    }
}

bool isInline(AtspiRole role) {
    switch (role) {
    case ATSPI_ROLE_LINK:
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_COMBO_BOX:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_MATH:
    case ATSPI_ROLE_MARK:
    case ATSPI_ROLE_SUBSCRIPT:
    case ATSPI_ROLE_SUPERSCRIPT:
    case ATSPI_ROLE_CONTENT_DELETION:
    case ATSPI_ROLE_CONTENT_INSERTION:
    case ATSPI_ROLE_SUGGESTION:
    case ATSPI_ROLE_COMMENT:
        return true;
    default:
        return false;
    }
}

// Where an object's text stands for one of its children.
constexpr std::string_view objectMark = "\xEF\xBF\xBC";

// How many children an object may have for its text to be read from what shows (by the
// character at the top left of sight): asking that of a list of thousands makes the
// browser look at each of them.
constexpr int fewChildren = 64;
// From how many characters on a text is read from what shows rather than from its start.
constexpr int longText = 2000;
// How many characters past the one at the bottom right of sight are read, to finish its line.
constexpr int lineRest = 400;

class AtspiNode : public AccessibleNode {
public:
    AtspiNode(Owned<AtspiAccessible> object, Reading& reading) : object_(std::move(object)), reading_(reading) {}

    Kind kind() override {
        if (!reading_.spend(2)) {
            return Kind::hidden;
        }
        role_ = roleOf(object_.get(), &reading_);
        Kind kind = kindOf(role_);
        if (kind == Kind::secret) {
            return kind;
        }
        if (kind == Kind::hidden || !hasState(object_.get(), ATSPI_STATE_SHOWING, &reading_)) {
            return Kind::hidden;
        }
        if (kind == Kind::document) {
            if (!reading_.address) {
                noteAddress();
            }
            reading_.busy = reading_.busy || hasState(object_.get(), ATSPI_STATE_BUSY, &reading_);
        }
        return kind;
    }

    bool inlined() override { return isInline(role_); }

    std::optional<Box> box() override {
        if (boxAsked_) {
            return box_;
        }
        boxAsked_ = true;
        Owned<AtspiComponent> component(atspi_accessible_get_component_iface(object_.get()));
        if (!component || !reading_.spend()) {
            return std::nullopt;
        }
        Failure failure;
        std::unique_ptr<AtspiRect, decltype(&g_free)> rect(
            atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, failure.slot()), &g_free);
        reading_.check(failure);
        if (failure.failed() || !rect || rect->width <= 0 || rect->height <= 0) {
            return std::nullopt;
        }
        box_ = Box{rect->x, rect->y, rect->width, rect->height};
        return box_;
    }

    Text text(std::size_t maxCharacters, const std::optional<Box>& visible) override {
        Owned<AtspiText> text(atspi_accessible_get_text_iface(object_.get()));
        if (!text) {
            if (childCount() != 0 || !reading_.spend()) {
                return {};
            }
            std::string name = nameOf(object_.get(), &reading_);
            return {brell::Text::prefixCharacters(name, maxCharacters), 0, false};
        }
        if (maxCharacters == 0 || !reading_.spend()) {
            return {};
        }
        Failure counting;
        int count = atspi_text_get_character_count(text.get(), counting.slot());
        reading_.check(counting);
        if (counting.failed() || count <= 0) {
            return {};
        }
        int start = 0;
        int shown = count; // where what shows ends
        // A long text is read from what shows at the top left of sight: an editor's
        // view is as large as its window however far it is scrolled.
        if (visible && count > longText && childCount() <= fewChildren && reading_.spend()) {
            Failure at;
            int offset =
                atspi_text_get_offset_at_point(text.get(), static_cast<int>(visible->x), static_cast<int>(visible->y),
                                               ATSPI_COORD_TYPE_SCREEN, at.slot());
            reading_.check(at);
            if (!at.failed() && offset > 0 && offset < count) {
                start = offset;
            }
            // And up to the end of the line at the bottom right of sight.
            Failure bottom;
            int last = reading_.spend()
                           ? atspi_text_get_offset_at_point(text.get(), static_cast<int>(visible->right() - 1),
                                                            static_cast<int>(visible->bottom() - 1),
                                                            ATSPI_COORD_TYPE_SCREEN, bottom.slot())
                           : -1;
            reading_.check(bottom);
            if (!bottom.failed() && last > start && last < count) {
                shown = last + lineRest;
            }
        }
        shown = std::min(shown, count);
        int end =
            static_cast<std::size_t>(shown - start) > maxCharacters ? start + static_cast<int>(maxCharacters) : shown;
        if (!reading_.spend()) {
            return {};
        }
        Failure reading;
        std::string out = taken(atspi_text_get_text(text.get(), start, end, reading.slot()));
        reading_.check(reading);
        if (reading.failed()) {
            return {};
        }
        bool holds = !out.empty() && childCount() > 0;
        if (holds && start == 0 && end == count) {
            // When every child has its mark, the marks stand for the children in order:
            // asking the hyperlinks is needed only when some children are plain text.
            // Browsers' own windows answer them less reliably than their pages.
            std::size_t marks = 0;
            for (auto at = out.find(objectMark); at != std::string::npos; at = out.find(objectMark, at + 1)) {
                ++marks;
            }
            marksInOrder_ = marks == childCount();
        }
        return {std::move(out), static_cast<std::size_t>(start), holds};
    }

    std::size_t childCount() override {
        if (!children_) {
            children_ = reading_.spend() ? childCountOf(object_.get(), &reading_) : 0;
        }
        return static_cast<std::size_t>(*children_);
    }

    std::unique_ptr<AccessibleNode> child(std::size_t index) override {
        if (!reading_.spend()) {
            return nullptr;
        }
        auto child = childOf(object_.get(), static_cast<int>(index), &reading_);
        if (!child) {
            return nullptr;
        }
        return std::make_unique<AtspiNode>(std::move(child), reading_);
    }

    std::unique_ptr<AccessibleNode> embedded(std::size_t offset, std::size_t ordinal) override {
        Owned<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(object_.get()));
        if (!hypertext || marksInOrder_) {
            return child(ordinal);
        }
        if (!reading_.spend(3)) {
            return nullptr;
        }
        Failure indexing;
        int index = atspi_hypertext_get_link_index(hypertext.get(), static_cast<int>(offset), indexing.slot());
        reading_.check(indexing);
        if (indexing.failed() || index < 0) {
            return nullptr;
        }
        Failure linking;
        Owned<AtspiHyperlink> link(atspi_hypertext_get_link(hypertext.get(), index, linking.slot()));
        reading_.check(linking);
        if (linking.failed() || !link) {
            return nullptr;
        }
        Failure getting;
        Owned<AtspiAccessible> object(atspi_hyperlink_get_object(link.get(), 0, getting.slot()));
        reading_.check(getting);
        if (getting.failed() || !object) {
            return nullptr;
        }
        return std::make_unique<AtspiNode>(std::move(object), reading_);
    }

private:
    void noteAddress() {
        Owned<AtspiDocument> document(atspi_accessible_get_document_iface(object_.get()));
        if (!document) {
            return;
        }
        for (const char* key : {"DocURL", "URI"}) {
            if (!reading_.spend()) {
                return;
            }
            Failure failure;
            std::string value = taken(
                atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>(key), failure.slot()));
            reading_.check(failure);
            if (!failure.failed() && !value.empty()) {
                reading_.address = value;
                return;
            }
        }
    }

    Owned<AtspiAccessible> object_;
    Reading& reading_;
    AtspiRole role_ = ATSPI_ROLE_INVALID;
    std::optional<int> children_;
    bool boxAsked_ = false;
    std::optional<Box> box_;
    bool marksInOrder_ = false;
};

// How many calls on the bus one reading may make: enough for a window full of text
// (some thirty objects a screen, a handful of calls each), and a bound on what the
// watcher and the application it reads spend however large the page.
constexpr std::size_t callsPerReading = 1500;
// How many objects the library may keep known of the application in front between
// readings; of the others it keeps none.
constexpr guint keptObjects = 4000;
// How long an application that left a call unanswered is left unread, in seconds.
constexpr std::chrono::seconds hungFor{30};

class AtspiWindowReader : public FrontWindowReader {
public:
    AtspiWindowReader() {
        auto address = accessibilityBusAddress(true);
        if (!address || !connect(*address, true)) {
            throw Unavailable(turnItOn);
        }
        // The library's warnings (an application that went away mid-reading) are for
        // its own developers; they would reach the terminal past the printable-text
        // filter, holding names read off the screen.
        g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        // libatspi looks for the bus on its own and ends the process when it finds none;
        // pointing it at the bus just checked keeps it from looking anywhere else.
        ::setenv("AT_SPI_BUS_ADDRESS", address->c_str(), 1);
        if (atspi_init() > 1) {
            throw Unavailable(turnItOn);
        }
        // A call to an application that hangs gives up after a second.
        atspi_set_timeout(1000, 2000);
        desktop_.reset(atspi_get_desktop(0));
        if (!desktop_) {
            throw Unavailable(turnItOn);
        }
    }

    std::optional<FrontWindow> read(const MayRead& mayRead, const VisibleText::Limits& limits) override {
        // The library keeps what it learnt of each object current from the events the
        // applications send; those that came while we waited are taken in first, so no
        // stale title or state is read.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        // The bus's connection is the library's, which finds out it was lost only
        // while it takes the events in; a lost bus is not a window-less desktop.
        DBusConnection* bus = atspi_get_a11y_bus();
        if (bus == nullptr || !dbus_connection_get_is_connected(bus)) {
            throw Unavailable(busLost);
        }
        Failure failure;
        int apps = atspi_accessible_get_child_count(desktop_.get(), failure.slot());
        if (failure.failed()) {
            throw Unavailable(busLost);
        }
        std::optional<FrontWindow> out;
        AtspiAccessible* front = nullptr;
        for (int a = 0; a < apps && !out; ++a) {
            auto app = childOf(desktop_.get(), a);
            if (!app) {
                continue;
            }
            const unsigned pid = processOf(app.get());
            if (hung(pid)) {
                continue; // it did not answer a moment ago: it is left alone a while
            }
            Reading asking;
            asking.budget = callsPerReading;
            int windows = childCountOf(app.get(), &asking);
            if (asking.hung) {
                noteHung(pid);
                continue;
            }
            for (int w = 0; w < windows; ++w) {
                auto window = childOf(app.get(), w, &asking);
                if (window && hasState(window.get(), ATSPI_STATE_ACTIVE, &asking)) {
                    front = app.get();
                    out = reading(app.get(), std::move(window), mayRead, limits);
                    break;
                }
            }
            if (asking.hung) {
                noteHung(pid);
            }
        }
        forget(front);
        return out;
    }

private:
    FrontWindow reading(AtspiAccessible* app, Owned<AtspiAccessible> window, const MayRead& mayRead,
                        const VisibleText::Limits& limits) {
        FrontWindow out;
        out.appName = nameOf(app);
        const unsigned pid = processOf(app);
        if (pid != 0) {
            ProcessNames names = namesOf(pid);
            out.appID = std::move(names.appID);
            out.names = std::move(names.names);
        }
        if (out.appID.empty()) {
            out.appID = out.appName;
        }
        out.title = nameOf(window.get());
        if (!mayRead(out)) {
            return out;
        }
        Reading reading;
        reading.budget = callsPerReading;
        reading.cancel = limits.cancel;
        AtspiNode root(std::move(window), reading);
        out.text = VisibleText::join(root, limits);
        out.address = reading.address;
        out.busy = reading.busy;
        if (reading.hung) {
            noteHung(pid);
        }
        return out;
    }

    static unsigned processOf(AtspiAccessible* app) {
        Failure failure;
        unsigned pid = atspi_accessible_get_process_id(app, failure.slot());
        return failure.failed() ? 0 : pid;
    }

    // An application that left a call unanswered is not asked again for a while: each
    // unanswered call costs the watcher a second, and the library some memory.
    bool hung(unsigned pid) {
        auto known = hung_.find(pid);
        if (known == hung_.end()) {
            return false;
        }
        if (std::chrono::steady_clock::now() - known->second < hungFor) {
            return true;
        }
        hung_.erase(known);
        return false;
    }

    void noteHung(unsigned pid) {
        if (hung_.size() >= knownProcesses) {
            hung_.clear();
        }
        hung_[pid] = std::chrono::steady_clock::now();
    }

    // Lets the library forget the objects it learnt of: all of those of the
    // applications not in front, and those of the one in front once they are many. The
    // library keeps every object it met, and the events of a busy page announce
    // thousands, until their application goes away; each one is let go (disposed,
    // which breaks its links to its parent and children) after the application's table
    // no longer holds it. Only the applications themselves stay known.
    void forget(AtspiAccessible* front) {
        Failure failure;
        int apps = atspi_accessible_get_child_count(desktop_.get(), failure.slot());
        for (int a = 0; !failure.failed() && a < apps; ++a) {
            auto app = childOf(desktop_.get(), a);
            if (!app) {
                continue;
            }
            AtspiApplication* known = ATSPI_OBJECT(app.get())->app;
            if (known == nullptr || known->hash == nullptr) {
                continue;
            }
            const guint keep = app.get() == front ? keptObjects : 1;
            if (g_hash_table_size(known->hash) <= keep) {
                continue;
            }
            GList* objects = g_hash_table_get_values(known->hash);
            for (GList* o = objects; o != nullptr; o = o->next) {
                g_object_ref(o->data);
            }
            atspi_accessible_clear_cache(app.get());
            g_hash_table_remove_all(known->hash);
            for (GList* o = objects; o != nullptr; o = o->next) {
                auto* object = static_cast<AtspiAccessible*>(o->data);
                if (object != app.get() && object != known->root) {
                    g_object_run_dispose(G_OBJECT(object));
                }
                g_object_unref(object);
            }
            g_list_free(objects);
            if (known->root != nullptr) {
                g_hash_table_insert(known->hash, g_strdup(ATSPI_OBJECT(known->root)->path), g_object_ref(known->root));
            }
        }
    }

    Owned<AtspiAccessible> desktop_;
    std::map<unsigned, std::chrono::steady_clock::time_point> hung_; // when each unanswering process last did
};

} // namespace

// libdbus keeps a call the library gave up on (its pending call and timer, some 150
// bytes) for good. The reader asks an application that does not answer once in a while
// only, so this stays small; a build with the leak checker says nothing of it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dbus_pending_call_new_unlocked\nleak:_dbus_timeout_new\n";
}

std::unique_ptr<FrontWindowReader> FrontWindowReader::forThisSystem() {
    return std::make_unique<AtspiWindowReader>();
}

std::optional<bool> FrontWindowReader::busReachable() {
    try {
        return reachable(false);
    } catch (...) {
        return false;
    }
}

} // namespace brell
