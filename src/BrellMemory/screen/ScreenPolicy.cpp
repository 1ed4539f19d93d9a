#include "BrellMemory/screen/ScreenPolicy.h"

#include "BrellMemory/recall/WordScan.h"
#include "util/Text.h"

namespace brell::ScreenPolicy {

const BundleSet& alwaysExcluded() {
    static const BundleSet set = {
        "com.1password.1password",  "com.agilebits.onepassword7",   "com.agilebits.onepassword-osx",
        "com.bitwarden.desktop",    "com.lastpass.LastPass",        "com.dashlane.dashlanephonefinal",
        "com.apple.keychainaccess", "com.apple.Passwords",          "dev.brell.BRELL",
        "com.apple.loginwindow",    "com.apple.ScreenSaver.Engine",
    };
    return set;
}

const BundleSet& messagingApps() {
    static const BundleSet set = {
        "com.apple.mail",        "com.tinyspeck.slackmacgap", "com.microsoft.teams2",       "com.microsoft.teams",
        "com.microsoft.Outlook", "com.apple.MobileSMS",       "net.whatsapp.WhatsApp",      "desktop.WhatsApp",
        "ru.keepcoder.Telegram", "com.hnc.Discord",           "com.readdle.smartemail-Mac", "com.superhuman.electron",
        "com.facebook.archon",   "com.spark.desktop",
    };
    return set;
}

const BundleSet& assistantApps() {
    static const BundleSet set = {
        "com.anthropic.claudefordesktop", "com.openai.chat", "com.openai.codex", "com.google.GeminiMacOS", "ai.x.grok",
    };
    return set;
}

const Regex& messagingTitle() {
    static const Regex pattern("(gmail|inbox|outlook|slack|teams|messenger|whatsapp|telegram|discord|mail)",
                               Regex::Case::insensitive);
    return pattern;
}

const Regex& webChatTitle() {
    static const Regex pattern(
        "(zulip|mattermost|rocket\\.chat|google chat|(^|\\| )element( \\[[0-9]+\\])?( \\||$| - ))",
        Regex::Case::insensitive);
    return pattern;
}

const BundleSet& desktopNeverRead() {
    static const BundleSet set = {
        // Screen lockers and greeters
        "kscreenlocker_greet",
        "org.kde.kscreenlocker_greet",
        "kscreenlocker",
        "gnome-screensaver",
        "gnome-screensaver-dialog",
        "org.gnome.screensaver",
        "cinnamon-screensaver",
        "cinnamon-screensaver-main",
        "cinnamon-screensaver-pam-helper",
        "cinnamon-screensaver-dialog",
        "mate-screensaver",
        "mate-screensaver-dialog",
        "xfce4-screensaver",
        "xfce4-screensaver-dialog",
        "org.xfce.screensaver",
        "light-locker",
        "lightdm-gtk-greeter",
        "lightdm-greeter",
        "slick-greeter",
        "unity-greeter",
        "budgie-screensaver",
        "xscreensaver",
        "xscreensaver-auth",
        "xscreensaver-gfx",
        "xscreensaver-systemd",
        "i3lock",
        "i3lock-color",
        "swaylock",
        "swaylock-effects",
        "hyprlock",
        "gtklock",
        "waylock",
        "xsecurelock",
        "slock",
        "xlock",
        "xtrlock",
        "physlock",
        "betterlockscreen",
        "lxlock",
        "dm-tool",
        "deepin-lock",
        "ukui-screensaver",
        "ukui-screensaver-dialog",
        // Password managers and secret stores
        "keepassxc",
        "org.keepassxc.keepassxc",
        "keepassxc-proxy",
        "keepass",
        "keepass2",
        "keepass.exe",
        "org.keepass.keepass",
        "keeweb",
        "net.antelle.keeweb",
        "bitwarden",
        "com.bitwarden.desktop",
        "bitwarden desktop",
        "1password",
        "com.onepassword.onepassword",
        "1password-desktop",
        "seahorse",
        "org.gnome.seahorse.application",
        "org.gnome.seahorse",
        "passwords and keys",
        "gnome-passwordsafe",
        "org.gnome.passwordsafe",
        "password safe",
        "secrets",
        "org.gnome.world.secrets",
        "kwalletmanager",
        "kwalletmanager5",
        "kwalletmanager6",
        "org.kde.kwalletmanager",
        "org.kde.kwalletmanager5",
        "kwallet manager",
        "enpass",
        "proton-pass",
        "proton pass",
        "me.proton.pass",
        "buttercup",
        "pwsafe",
        "passwordsafe",
        "gpass",
        "revelation",
        "info.olasagasti.revelation",
        "authenticator",
        "com.belmoussaoui.authenticator",
        "keeper",
        "com.keepersecurity.keeper",
        "nordpass",
        "dashlane",
        "lastpass",
        "roboform",
        // Front-ends of pass, the standard Unix password manager
        "qtpass",
        "org.qtpass.qtpass",
        "gopass",
        "gopass-ui",
        "gopassbridge",
        "passmenu",
        "rofi-pass",
        "tessen",
        "passage",
        "pass-secret-service",
        // Prompts for a password, a passphrase or a key
        "pinentry",
        "pinentry-gtk",
        "pinentry-gtk-2",
        "pinentry-gnome3",
        "pinentry-qt",
        "pinentry-qt5",
        "pinentry-fltk",
        "gcr-prompter",
        "gcr-prompter4",
        "ksshaskpass",
        "ssh-askpass",
        "ssh-askpass-gnome",
        "x11-ssh-askpass",
        "polkit-gnome-authentication-agent-1",
        "polkit-kde-authentication-agent-1",
        "polkit-mate-authentication-agent-1",
        "lxpolkit",
        "lxqt-policykit-agent",
        "xfce-polkit",
        "kdesu",
        "gnome-keyring-ask",
        "kwalletd5",
        "kwalletd6",
        "ksecretd",
    };
    return set;
}

const BundleSet& desktopMessaging() {
    static const BundleSet set = {
        // Mail
        "evolution",
        "org.gnome.evolution",
        "thunderbird",
        "thunderbird-bin",
        "org.mozilla.thunderbird",
        "net.thunderbird.thunderbird",
        "mozilla-thunderbird",
        "betterbird",
        "eu.betterbird.betterbird",
        "geary",
        "org.gnome.geary",
        "kmail",
        "kmail2",
        "org.kde.kmail",
        "org.kde.kmail2",
        "kontact",
        "org.kde.kontact",
        "mailspring",
        "com.getmailspring.mailspring",
        "claws-mail",
        "org.claws_mail.claws-mail",
        "sylpheed",
        "balsa",
        "org.gnome.balsa",
        "trojita",
        "mailnag",
        "tutanota-desktop",
        "com.tutanota.tutanota",
        "proton-mail",
        "me.proton.mail",
        "mail",
        "org.gnome.mail",
        // Chat
        "slack",
        "com.slack.slack",
        "signal",
        "signal-desktop",
        "signal-desktop-beta",
        "org.signal.signal",
        "telegram",
        "telegram-desktop",
        "telegramdesktop",
        "org.telegram.desktop",
        "element",
        "element-desktop",
        "element-desktop-nightly",
        "im.riot.riot",
        "io.element.element",
        "riot",
        "riot-desktop",
        "discord",
        "discord-canary",
        "discord-ptb",
        "com.discordapp.discord",
        "vesktop",
        "dev.vencord.vesktop",
        "webcord",
        "io.github.spacingbat3.webcord",
        "zulip",
        "org.zulip.zulip",
        "mattermost",
        "mattermost-desktop",
        "com.mattermost.desktop",
        "teams",
        "teams-for-linux",
        "com.github.ismaelmartinez.teams_for_linux",
        "teams-insiders",
        "com.microsoft.teams",
        "whatsapp",
        "whatsapp-for-linux",
        "wasistlos",
        "com.github.eneshecan.whatsappforlinux",
        "com.github.xeco23.wasistlos",
        "whatsdesk",
        "io.github.mimbrero.whatsappdesktop",
        "whatsapp-desktop",
        "zapzap",
        "com.rtosta.zapzap",
        "whatsie",
        "com.ktechpit.whatsie",
        "altus",
        "io.github.amanharwara.altus",
        "karere",
        "io.github.tobagin.karere",
        "skypeforlinux",
        "com.skype.client",
        "skype",
        "wire-desktop",
        "com.wire.wiredesktop",
        "fractal",
        "org.gnome.fractal",
        "neochat",
        "org.kde.neochat",
        "nheko",
        "io.github.nhekoreborn.nheko",
        "dino",
        "im.dino.dino",
        "gajim",
        "org.gajim.gajim",
        "pidgin",
        "im.pidgin.pidgin",
        "hexchat",
        "io.github.hexchat",
        "polari",
        "org.gnome.polari",
        "konversation",
        "org.kde.konversation",
        "quassel",
        "rocketchat",
        "rocketchat-desktop",
        "chat.rocket.rocketchat",
        "ferdium",
        "org.ferdium.ferdium",
        "franz",
        "rambox",
        "beeper",
        "session-desktop",
        "network.loki.session",
        "viber",
        "com.viber.viber",
        "threema",
        "chatterino",
        "kaidan",
        "im.kaidan.kaidan",
        "chats",
        "org.gnome.chatty",
        "chatty",
        "tokodon",
    };
    return set;
}

namespace {

bool containsIgnoringCase(const BundleSet& set, std::string_view name) {
    return !name.empty() && set.contains(Text::asciiLower(Text::trim(name)));
}

} // namespace

bool isNeverRead(std::string_view name) {
    return containsIgnoringCase(desktopNeverRead(), name);
}

bool isDesktopMessaging(std::string_view name) {
    return containsIgnoringCase(desktopMessaging(), name);
}

bool isMessaging(std::string_view bundleID, std::string_view title) {
    return messagingApps().contains(bundleID) || isDesktopMessaging(bundleID) || messagingTitle().find(title) ||
           webChatTitle().find(title);
}

std::unordered_set<std::string> words(std::string_view text) {
    std::unordered_set<std::string> out;
    WordScan::forEachWord(text, [&](std::string_view word) {
        if (word.size() < 3) {
            return; // fewer bytes than 3 cannot hold 3 characters
        }
        bool ascii = true;
        for (char c : word) {
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        }
        if (ascii || Text::characterCount(word) >= 3) {
            out.emplace(word);
        }
    });
    return out;
}

bool similar(std::string_view a, std::string_view b) {
    auto first = words(a);
    auto second = words(b);
    if (first.empty() && second.empty()) {
        return true;
    }
    const auto& smaller = first.size() <= second.size() ? first : second;
    const auto& larger = first.size() <= second.size() ? second : first;
    std::size_t common = 0;
    for (const auto& word : smaller) {
        common += larger.contains(word) ? 1 : 0;
    }
    std::size_t all = first.size() + second.size() - common;
    // Whole numbers, so 85 of 100 lands exactly on the threshold.
    return all > 0 && common * 100 >= all * static_cast<std::size_t>(similarPercent);
}

} // namespace brell::ScreenPolicy
