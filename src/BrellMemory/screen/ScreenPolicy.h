#pragma once
// ScreenPolicy: which windows screen memory may keep and show, and when two readings of
// one window are the same record. Password managers, the lock screen and BRELL itself
// are never recorded; mail and chat windows are recorded (the message catch-up reads
// them) but never shown to assistants, and neither are AI assistant windows.
//
// The sets and the title pattern are constants built once, on first use, safely under
// concurrent first use; every function may be called from any thread. Nothing here
// throws except std::bad_alloc (or a failure of ICU itself).
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "util/Regex.h"

namespace brell::ScreenPolicy {

using BundleSet = std::set<std::string, std::less<>>;

// The 11 bundle identifiers that are never recorded.
const BundleSet& alwaysExcluded();
// The 14 bundle identifiers of mail and chat applications.
const BundleSet& messagingApps();
// The 5 bundle identifiers of AI assistant applications.
const BundleSet& assistantApps();
// Web mail and chat open in a browser, by window title; case-insensitive, matched
// anywhere in the title.
const Regex& messagingTitle();
// Web chat that messagingTitle does not name (Zulip, Mattermost, Rocket.Chat, Google
// Chat, Element's "Element | room" titles); case-insensitive.
const Regex& webChatTitle();

// The applications of Linux desktops, by every name they can show: the desktop-file id,
// the executable's or script's file name, the name the application gives the
// accessibility bus. All in lower case; look names up with the functions below, which
// ignore ASCII case.
//
// Screen lockers and password managers (KDE, GNOME, Cinnamon, MATE, XFCE, light-locker,
// xscreensaver, i3lock, swaylock and the like; KeePassXC, KeePass, Bitwarden,
// 1Password, Seahorse, Secrets, KWallet, the front-ends of pass, and the prompts that
// ask for a password or a key's passphrase): their windows are never read.
const BundleSet& desktopNeverRead();
// Mail and chat applications (Evolution, Thunderbird, Geary, KMail, Slack, Signal,
// Telegram, Element, Discord, Zulip, Mattermost, Teams for Linux, WhatsApp front-ends
// and the like): kept for the catch-up, never shown to assistants.
const BundleSet& desktopMessaging();
bool isNeverRead(std::string_view name);
bool isDesktopMessaging(std::string_view name);

// A mail or chat window: a messaging application (messagingApps exactly, or a name of
// desktopMessaging), or a title messagingTitle or webChatTitle finds.
bool isMessaging(std::string_view bundleID, std::string_view title);

// The distinct lower-cased words of `text` of at least 3 characters (user-perceived),
// split at every character that is neither a letter nor a number.
std::unordered_set<std::string> words(std::string_view text);

// Two readings of one window count as one record when their word sets overlap by at
// least 85 % (intersection over union), or when neither has any word.
bool similar(std::string_view a, std::string_view b);

// The overlap, in percent, at which two texts count as similar.
inline constexpr int similarPercent = 85;

} // namespace brell::ScreenPolicy
