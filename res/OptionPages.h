// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pages of the Options sheet, in dialog units: General (107), Recording
// (132), Display (131) and Input (133). Each caption is the page's tab.

#include "platform/ui/DialogTemplate.h"
#include "res/Resource.h"

namespace optpages {

using K = DlgItemKind;
// Stands as the eighth initializer of a row to mark the start of a control group; rows without it
// leave the flag at its default. A row that also gives the ninth initializer, the drop-down
// choices parted by |, has to write false in eighth place. The flag keeps radio sets apart:
// without it on the "Bit Depth" label, the 16-bit and 8-bit buttons would fall into the group of
// Stereo and Mono.
constexpr bool kGroup = true;

// Row order matters: a label with a marked letter stands directly before the field it names, as
// "&Directory for recordings:" does before IDC_DIRECTORY, since by dialog convention the letter
// leads to the next control. Keep such pairs together when adding rows, and choose a letter no
// other row of this page marks. The sentences broken by a field, such as "Also keep the last [24]
// hours on disk", are separate rows at matching heights, so a longer text must not run into the x
// of the field after it.
inline constexpr DlgItem kGeneralItems[] = {
    {-1, K::GroupBox, "Buffer", 7, 7, 240, 52},
    {-1, K::Static, "&Seconds of sound to buffer:", 19, 23, 91, 9},
    {IDC_BUFFER_SECS, K::Edit, "", 19, 36, 36, 14},
    {-1, K::Static, "Amount of RAM needed:", 133, 23, 79, 9},
    {IDC_RAM_NEEDED, K::Static, "6 MB", 133, 37, 76, 14},
    {-1, K::GroupBox, "Storage", 7, 62, 240, 52},
    {-1, K::Static, "&Directory for recordings:", 19, 79, 79, 9},
    {IDC_DIRECTORY, K::Edit, "", 19, 92, 163, 14},
    {IDC_BROWSE, K::PushButton, "&Browse", 187, 92, 50, 14},
    {-1, K::GroupBox, "Automatic Stop", 7, 118, 240, 52},
    {-1, K::Static, "&Automatically stop recording after", 21, 142, 107, 9},
    {IDC_AUTO_SHUTOFF, K::Edit, "", 133, 139, 36, 14},
    {-1, K::Static, "minutes.", 176, 142, 46, 9},
    {-1, K::GroupBox, "Start of a Recording", 7, 174, 240, 38},
    {IDC_START_AT_PAUSE, K::CheckBox, "Begin recordings after the last &pause of", 19, 192, 150, 9},
    {IDC_PAUSE_SECS, K::Edit, "", 172, 189, 30, 14},
    {-1, K::Static, "seconds.", 206, 192, 34, 9},
    {-1, K::GroupBox, "Past on Disk", 7, 216, 240, 38},
    {-1, K::Static, "Also &keep the last", 19, 234, 64, 9},
    {IDC_PAST_HOURS, K::Edit, "", 85, 231, 24, 14},
    {-1, K::Static, "hours on disk, up &to", 113, 234, 72, 9},
    {IDC_PAST_MAX_GB, K::Edit, "", 187, 231, 24, 14},
    {-1, K::Static, "gigabytes.", 213, 234, 32, 9},
    {-1, K::GroupBox, "Login", 7, 258, 240, 28},
    {IDC_START_AT_LOGIN, K::CheckBox, "Start Tollisk when I &log in", 19, 271, 200, 9},
};

// The flag sits on the first radio button here, not on a label as on the Recording page, so the
// three buttons form one set and choosing one clears the others. A new button belongs directly
// after them, without the flag.
inline constexpr DlgItem kDisplayItems[] = {
    {-1, K::Static,
     "Tollisk can display as an icon in the system tray in addition to, or instead of, in the task bar.  "
     "Choose the method which you would like Tollisk to be displayed:",
     16, 24, 221, 26},
    {IDC_TRAY_AND_TASKBAR, K::RadioButton, "Task &bar and System Tray", 59, 57, 122, 9, kGroup},
    {IDC_TRAY_ONLY, K::RadioButton, "&System Tray only", 59, 70, 127, 9},
    {IDC_TASKBAR_ONLY, K::RadioButton, "&Task bar only", 59, 84, 104, 9},
    {-1, K::GroupBox, "Display Method", 7, 7, 240, 99},
};

// Each label starts a control group, so each radio group is the buttons that follow its label.
inline constexpr DlgItem kRecordingItems[] = {
    {-1, K::Static, "Active &recording file format:", 7, 9, 100, 9, kGroup},
    {IDC_REC_TYPE, K::DropDownList, "", 109, 7, 42, 44, false, "WAV|MP3|FLAC"},
    // FLAC's alone: enabled while FLAC is chosen.
    {IDC_FLAC_LEVEL_LABEL, K::Static, "&Compression:", 158, 9, 52, 9, kGroup},
    {IDC_FLAC_LEVEL, K::DropDownList, "", 212, 7, 35, 99, false, "0|1|2|3|4|5|6|7|8"},
    {-1, K::GroupBox, "WAV Parameters", 7, 22, 240, 48},
    {-1, K::Static, "Channels", 21, 32, 35, 9, kGroup},
    {IDC_WAV_STEREO, K::RadioButton, "&Stereo", 21, 43, 37, 9},
    {IDC_WAV_MONO, K::RadioButton, "&Mono", 21, 54, 37, 9},
    {-1, K::Static, "Bit Depth", 97, 32, 35, 9, kGroup},
    {IDC_WAV_16BIT, K::RadioButton, "&16-bit", 97, 43, 37, 9},
    {IDC_WAV_8BIT, K::RadioButton, "&8-bit", 97, 54, 37, 9},
    {-1, K::Static, "Sampling &Frequency", 166, 32, 69, 9, kGroup},
    {IDC_WAV_FREQ, K::DropDownList, "", 166, 43, 50, 51, false, "44100|22050|11025|48000"},
    {-1, K::Static, "Hz", 218, 45, 17, 8, kGroup},
    {-1, K::GroupBox, "MP3 Parameters", 7, 74, 240, 96},
    {-1, K::Static, "Channel Type", 21, 85, 48, 8, kGroup},
    {IDC_MP3_STEREO, K::RadioButton, "S&tereo", 21, 96, 58, 8},
    {IDC_MP3_MONO, K::RadioButton, "Mo&no", 21, 107, 58, 8},
    {IDC_MP3_JOINT, K::RadioButton, "&Joint Stereo", 21, 118, 58, 8},
    {IDC_MP3_MIDSIDE, K::RadioButton, "Mid/Sid&e Stereo", 21, 129, 69, 8},
    {IDC_MP3_DUAL, K::RadioButton, "&Dual Channel", 21, 140, 58, 8},
    {-1, K::Static, "&Bitrate Minimum", 97, 85, 59, 8, kGroup},
    {IDC_MP3_BITRATE, K::DropDownList, "", 97, 96, 37, 81, false, "32|40|48|56|64|80|96|112|128|160|192|224|256|320"},
    {-1, K::Static, "kbps", 136, 99, 20, 8, kGroup},
    {-1, K::Static, "Em&phasis", 166, 85, 34, 9, kGroup},
    {IDC_MP3_EMPHASIS, K::DropDownList, "", 166, 96, 49, 55, false, "None|50/15 ms|CCITT"},
    {IDC_MP3_PSYCHO, K::CheckBox, "&Use psychoacoustics", 97, 118, 140, 8},
    {IDC_MP3_LOWPASS, K::CheckBox, "Use lo&w-pass filter at 128kbps and below", 97, 129, 144, 8},
    {IDC_MP3_VBR, K::CheckBox, "Use &Variable Bit Rate (VBR)", 97, 140, 140, 8},
    {IDC_MP3_VBR_QUAL_LABEL, K::Static, "VBR &Quality:", 117, 152, 41, 9, kGroup},
    {IDC_MP3_VBR_QUAL, K::DropDownList, "", 159, 150, 81, 66, false,
     "0 (high quality)|1|2|3|4|5|6|7|8|9 (high compression)"},
    {-1, K::Static, "Start a new f&ile every", 7, 178, 80, 9, kGroup},
    {IDC_SPLIT_MINS, K::Edit, "", 89, 175, 30, 14},
    {-1, K::Static, "minutes (0: one file per take).", 123, 178, 120, 9},
    {IDC_VOX, K::CheckBox, "Record w&hen the sound stays above -", 7, 198, 128, 9},
    {IDC_VOX_DB, K::Edit, "", 137, 195, 24, 14},
    {-1, K::Static, "dBFS for", 164, 198, 32, 9},
    {IDC_VOX_MS, K::Edit, "", 198, 195, 30, 14},
    {-1, K::Static, "ms,", 231, 198, 16, 9},
    {-1, K::Static, "with", 19, 216, 18, 9},
    {IDC_VOX_BEFORE, K::Edit, "", 39, 213, 24, 14},
    {-1, K::Static, "s before it; stop after", 66, 216, 80, 9},
    {IDC_VOX_QUIET, K::Edit, "", 148, 213, 24, 14},
    {-1, K::Static, "s of quiet.", 175, 216, 50, 9},
};

// The list's items are the capture sources found when the page opens.
inline constexpr DlgItem kInputItems[] = {
    {-1, K::GroupBox, "Capture Source", 7, 7, 240, 78},
    {-1, K::Static, "&Record from:", 19, 23, 91, 9},
    {IDC_INPUT_DEVICE, K::DropDownList, "", 19, 36, 218, 100},
    {-1, K::Static, "A monitor source records what the computer plays.  A change takes effect when you press OK.", 19,
     56, 218, 22},
};

}  // namespace optpages

// The width of 254 is shared by all four pages and leaves 7 units on either side of the 240-wide
// group boxes (7 + 240 = 247). The height follows the rows: the Login box ends at 258 + 28 = 286
// of 292, so a further box needs a taller page.
inline constexpr DlgTemplate kGeneralPage{"General",
                                          254,
                                          292,
                                          8,
                                          optpages::kGeneralItems,
                                          sizeof optpages::kGeneralItems / sizeof optpages::kGeneralItems[0]};
// The lowest fields end at 213 + 14 = 227 of 232 units, so another row does not fit without
// raising the height. The item count is worked out from the array's size and follows added rows by
// itself; this holds only while kRecordingItems is a real array, since a pointer would give a
// wrong count.
inline constexpr DlgTemplate kRecordingPage{"Recording",
                                            254,
                                            232,
                                            8,
                                            optpages::kRecordingItems,
                                            sizeof optpages::kRecordingItems / sizeof optpages::kRecordingItems[0]};
// Rows end at 7 + 99 = 106 of 177 units, so there is room for more without a change of size.
inline constexpr DlgTemplate kDisplayPage{"Display",
                                          254,
                                          177,
                                          8,
                                          optpages::kDisplayItems,
                                          sizeof optpages::kDisplayItems / sizeof optpages::kDisplayItems[0]};
// The device list's height of 100 runs from y 36 to 136, past the text at y 56 and the frame's end
// at 85: by dialog-template custom a drop-down's height counts its opened list, not just the
// closed field. The lists of the Recording page overlap the rows beneath them for the same reason.
inline constexpr DlgTemplate kInputPage{
    "Input", 254, 177, 8, optpages::kInputItems, sizeof optpages::kInputItems / sizeof optpages::kInputItems[0]};
