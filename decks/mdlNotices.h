#pragma once
// Notices for the owner of an unattended machine: shown on the main window
// while they last and written to the log once when they begin (the sound
// device gone, a waitlist that cannot be refilled). No box waits for a click.
#include <QString>

namespace tvd {

// Sets the notice under a key; an empty text takes it away. A new text is
// logged once; the same text set again is not.
void setNotice(const QString& key, const QString& text);
// What the main window shows: every notice, in the order of their keys.
QString noticeText();
// Forgets every notice (a new main window, a test).
void clearNotices();

// Looks at the decks' sound outputs (the deck monitor runs it): a device that
// never opened or went away is said once, and its return too.
void watchSoundDevices();

// What a control just did or why it did nothing, where a box would stop a
// DJ in the middle of a mix (MATCH): on the notice line for a while, replaced
// by the next such word.
void sayOnWindow(const QString& text);
// How long such a word stays.
inline constexpr int kSayMs = 15000;

inline constexpr const char* kNoticeAction = "0-action";
inline constexpr const char* kNoticeSound = "1-sound";
inline constexpr const char* kNoticeWaitlist = "2-waitlist";
inline constexpr const char* kNoticeAutoStart = "3-autostart";
inline constexpr const char* kNoticeAllGenres = "4-allgenres";

}  // namespace tvd
