// FrontWindowReader over AT-SPI, the desktop's accessibility bus: the one file that
// calls libatspi and GLib. Every object, string, state set and error the library hands
// out is owned by a small unique_ptr at once.
#include "platform/FrontWindowReader.h"

#include <atspi/atspi.h>
#include <cstdlib>
#include <fstream>
#include <gio/gio.h>
#include <map>
#include <string_view>

#include "platform/Environment.h"
#include "platform/FileSystem.h"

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

// The desktop file id of a process (a flatpak's application id, or the basename of the
// desktop file it was launched from), else its process name; read from /proc, only
// the variables named here.
std::string applicationID(unsigned pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream environ(proc + "/environ", std::ios::binary);
    std::string entry;
    std::size_t read = 0;
    constexpr std::size_t environLimit = 1 << 20;
    std::optional<std::string> launched;
    while (read < environLimit && std::getline(environ, entry, '\0')) {
        read += entry.size() + 1;
        std::string_view e = entry;
        if (e.starts_with("FLATPAK_ID=") && e.size() > 11) {
            return std::string(e.substr(11));
        }
        for (std::string_view key : {"GIO_LAUNCHED_DESKTOP_FILE=", "BAMF_DESKTOP_FILE_HINT="}) {
            if (e.starts_with(key) && !launched) {
                std::string_view file = e.substr(key.size());
                file = file.substr(file.rfind('/') == std::string_view::npos ? 0 : file.rfind('/') + 1);
                if (file.ends_with(".desktop")) {
                    file.remove_suffix(8);
                }
                if (!file.empty()) {
                    launched = std::string(file);
                }
            }
        }
    }
    if (launched) {
        return *launched;
    }
    std::ifstream comm(proc + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    Owned<AtspiStateSet> states(atspi_accessible_get_state_set(object));
    return states && atspi_state_set_contains(states.get(), state);
}

AtspiRole roleOf(AtspiAccessible* object) {
    Failure failure;
    AtspiRole role = atspi_accessible_get_role(object, failure.slot());
    return failure.failed() ? ATSPI_ROLE_INVALID : role;
}

int childCountOf(AtspiAccessible* object) {
    Failure failure;
    int count = atspi_accessible_get_child_count(object, failure.slot());
    return failure.failed() || count < 0 ? 0 : count;
}

Owned<AtspiAccessible> childOf(AtspiAccessible* object, int index) {
    Failure failure;
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, index, failure.slot());
    return Owned<AtspiAccessible>(failure.failed() ? nullptr : child);
}

std::string nameOf(AtspiAccessible* object) {
    Failure failure;
    std::string name = taken(atspi_accessible_get_name(object, failure.slot()));
    return failure.failed() ? std::string() : name;
}

// The first page address a web document of the window gave.
struct Found {
    std::optional<std::string> address;
};

class AtspiNode : public AccessibleNode {
public:
    AtspiNode(Owned<AtspiAccessible> object, Found& found) : object_(std::move(object)), found_(found) {}

    Kind kind() override {
        AtspiRole role = roleOf(object_.get());
        if (role == ATSPI_ROLE_PASSWORD_TEXT) {
            return Kind::secret;
        }
        if (role == ATSPI_ROLE_INVALID || !hasState(object_.get(), ATSPI_STATE_SHOWING)) {
            return Kind::hidden;
        }
        if (role == ATSPI_ROLE_DOCUMENT_WEB && !found_.address) {
            noteAddress();
        }
        return Kind::shown;
    }

    std::string text(std::size_t maxCharacters) override {
        Owned<AtspiText> text(atspi_accessible_get_text_iface(object_.get()));
        if (text) {
            Failure counting;
            int count = atspi_text_get_character_count(text.get(), counting.slot());
            if (counting.failed() || count <= 0) {
                return {};
            }
            int end = static_cast<std::size_t>(count) > maxCharacters ? static_cast<int>(maxCharacters) : count;
            Failure reading;
            std::string out = taken(atspi_text_get_text(text.get(), 0, end, reading.slot()));
            return reading.failed() ? std::string() : out;
        }
        if (childCount() != 0) {
            return {};
        }
        std::string name = nameOf(object_.get());
        return name.size() > maxCharacters ? std::string() : name;
    }

    std::size_t childCount() override {
        if (!children_) {
            children_ = childCountOf(object_.get());
        }
        return static_cast<std::size_t>(*children_);
    }

    std::unique_ptr<AccessibleNode> child(std::size_t index) override {
        auto child = childOf(object_.get(), static_cast<int>(index));
        if (!child) {
            return nullptr;
        }
        return std::make_unique<AtspiNode>(std::move(child), found_);
    }

private:
    void noteAddress() {
        Owned<AtspiDocument> document(atspi_accessible_get_document_iface(object_.get()));
        if (!document) {
            return;
        }
        for (const char* key : {"DocURL", "URI"}) {
            Failure failure;
            std::string value = taken(
                atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>(key), failure.slot()));
            if (!failure.failed() && !value.empty()) {
                found_.address = value;
                return;
            }
        }
    }

    Owned<AtspiAccessible> object_;
    Found& found_;
    std::optional<int> children_;
};

// How many processes' application ids a reader remembers.
constexpr std::size_t knownProcesses = 256;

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
        Failure failure;
        int apps = atspi_accessible_get_child_count(desktop_.get(), failure.slot());
        if (failure.failed()) {
            throw Unavailable(turnItOn);
        }
        for (int a = 0; a < apps; ++a) {
            auto app = childOf(desktop_.get(), a);
            if (!app) {
                continue;
            }
            int windows = childCountOf(app.get());
            for (int w = 0; w < windows; ++w) {
                auto window = childOf(app.get(), w);
                if (window && hasState(window.get(), ATSPI_STATE_ACTIVE)) {
                    return reading(app.get(), std::move(window), mayRead, limits);
                }
            }
        }
        return std::nullopt;
    }

private:
    FrontWindow reading(AtspiAccessible* app, Owned<AtspiAccessible> window, const MayRead& mayRead,
                        const VisibleText::Limits& limits) {
        FrontWindow out;
        out.appName = nameOf(app);
        Failure failure;
        unsigned pid = atspi_accessible_get_process_id(app, failure.slot());
        if (!failure.failed() && pid != 0) {
            auto known = ids_.find(pid);
            if (known == ids_.end()) {
                if (ids_.size() >= knownProcesses) {
                    ids_.clear(); // a long session meets many processes; keep few
                }
                known = ids_.emplace(pid, applicationID(pid)).first;
            }
            out.appID = known->second;
        }
        if (out.appID.empty()) {
            out.appID = out.appName;
        }
        out.title = nameOf(window.get());
        if (!mayRead(out.appID, out.title)) {
            return out;
        }
        Found found;
        AtspiNode root(std::move(window), found);
        out.text = VisibleText::join(root, limits);
        out.address = found.address;
        return out;
    }

    Owned<AtspiAccessible> desktop_;
    std::map<unsigned, std::string> ids_; // application ids by process id
};

} // namespace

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
