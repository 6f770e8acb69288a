// The profile file the window keeps through QSettings, read in plain C++ so that the terminal
// uses the same link, broadcast destination, COM devices, images folder and live-update server
// as the window: a technician sets them once.
//
//   [Settings]
//   Transport=4
//   BroadcastAddress=192.168.1.255
//   ImagesFolder=/srv/plant images/Images
//   COM1Device=" /dev/ttyUSB0"             quotes keep blanks at either end and , ; =
//   Window%20Position=@ByteArray(\0\x1...)  a key escapes what is not a letter, digit, _ - .
//
// Read: sections ("[%General]" is the section General; keys before any section are in ""),
// keys with their %XX and %UXXXX escapes and '\' for '/', values trimmed of outer blanks with
// their quotes and backslash escapes (\n \t \" \\ \xHH.. \ooo, ...), "@@" for a leading '@',
// @ByteArray(...) as its bytes and @String(...) as its text, and comment lines (';' or '#') and
// comments after a value (';'). A list (an unquoted ','), @Variant(...) and the other typed
// forms are no text or integer and read as absent, as does a line without '='; a '\' at the end
// of a line continues nothing. The window writes none of these for the values the terminal
// reads.
#pragma once

#include "app/profile.h"

#include <string>
#include <string_view>
#include <vector>

namespace app {

// Where the window keeps its profile: QSettings' organisation and application, and the
// variable that names another file for a demo or a test session.
inline constexpr std::string_view kProfileOrganisation = "Veltrac Engineering";
inline constexpr std::string_view kProfileApplication = "Tessan 3";
inline constexpr std::string_view kProfileFileVariable = "TESSAN3_SETTINGS";

// The file TESSAN3_SETTINGS names; else "Veltrac Engineering/Tessan 3.conf" in
// $XDG_CONFIG_HOME (when absolute) or ~/.config; empty when there is no home either.
std::string ProfileFilePath();

struct ProfileEntry {
    std::string section; // "" for the keys before any section
    std::string name;
    std::string value; // UTF-8 text, or the bytes of an @ByteArray
};
// The values of a profile file's text that read as text or bytes, in file order.
std::vector<ProfileEntry> ParseProfileText(std::string_view text);

// Adds the values of the file at path to profile. A missing file holds no values; a file that
// cannot be read gives false with error saying why.
bool ReadProfileFile(const std::string& path, MemoryProfile& profile, std::string& error);

} // namespace app
