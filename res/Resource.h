// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Every resource number of the program: icons, the logo bitmap, dialogs,
// controls, menus, strings and the commands of the menus. The tables beside
// this file (menus.txt, strings.txt, the dialog tables) use the same numbers;
// tests/unit/platform/ui/ResourcesTest.cpp checks that they agree.

#include <cstdint>

// Icons and bitmaps.
constexpr int IDR_MAINFRAME = 128;  // the window icon
constexpr int IDI_TRAY = 140;       // the tray icon, idle
constexpr int IDI_TRAY_REC = 141;   // the tray icon's second picture while recording
constexpr int IDB_LOGO = 134;       // the logo of the main window

// Dialogs.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_RECORDER_DIALOG = 102;
constexpr int IDD_OPT_GENERAL = 107;  // the Options sheet's pages
constexpr int IDD_OPT_DISPLAY = 131;
constexpr int IDD_OPT_RECORDING = 132;
constexpr int IDD_OPT_INPUT = 133;
constexpr int IDD_SAVE_PAST = 136;  // "Save the Past": a stretch of the clock

// Menus.
constexpr int IDR_TRAY_MENU = 140;
constexpr int IDR_WINDOW_MENU = 150;  // the main window's own menu; the About item is added at start

// Strings.
constexpr int IDS_ABOUTBOX = 101;  // "&About Tollisk..."
constexpr int IDS_TRAY_TIP = 140;  // the tray icon's idle tooltip

// Controls of the main window.
constexpr int IDC_RECORD = 1001;
constexpr int IDC_METER = 1002;
constexpr int IDC_RESET_PEAK = 1003;
constexpr int IDC_ADVICE = 1004;
constexpr int IDC_MESSAGE = 1005;
constexpr int IDC_OPTIONS = 1006;
constexpr int IDC_MARK = 1007;
constexpr int IDC_LOGO = 1014;

// Controls of the About box (its "&OK" is IDOK, platform/ui/UserDialogs.h).
constexpr int IDC_VISIT_WEB_SITE = 1052;

// Controls of the Options pages.
constexpr int IDC_DIRECTORY = 1010;  // General
constexpr int IDC_BROWSE = 1011;
constexpr int IDC_AUTO_SHUTOFF = 1012;
constexpr int IDC_BUFFER_SECS = 1015;
constexpr int IDC_RAM_NEEDED = 1016;
constexpr int IDC_TRAY_AND_TASKBAR = 1028;  // Display
constexpr int IDC_TRAY_ONLY = 1029;
constexpr int IDC_TASKBAR_ONLY = 1030;
constexpr int IDC_REC_TYPE = 1031;  // Recording
constexpr int IDC_WAV_STEREO = 1032;
constexpr int IDC_WAV_MONO = 1033;
constexpr int IDC_WAV_16BIT = 1034;
constexpr int IDC_WAV_8BIT = 1035;
constexpr int IDC_WAV_FREQ = 1036;
constexpr int IDC_MP3_STEREO = 1037;
constexpr int IDC_MP3_MONO = 1038;
constexpr int IDC_MP3_JOINT = 1039;
constexpr int IDC_MP3_MIDSIDE = 1040;
constexpr int IDC_MP3_DUAL = 1041;
constexpr int IDC_MP3_BITRATE = 1043;
constexpr int IDC_MP3_PSYCHO = 1044;
constexpr int IDC_MP3_LOWPASS = 1045;
constexpr int IDC_MP3_EMPHASIS = 1046;
constexpr int IDC_MP3_VBR = 1047;
constexpr int IDC_MP3_VBR_QUAL = 1048;
constexpr int IDC_MP3_VBR_QUAL_LABEL = 1050;
constexpr int IDC_INPUT_DEVICE = 1051;  // Input
constexpr int IDC_FLAC_LEVEL = 1053;    // Recording
constexpr int IDC_FLAC_LEVEL_LABEL = 1054;
constexpr int IDC_START_AT_PAUSE = 1055;  // General: the take's start
constexpr int IDC_PAUSE_SECS = 1056;
constexpr int IDC_SPLIT_MINS = 1057;  // Recording: a new file every N minutes
constexpr int IDC_VOX = 1058;         // Recording: takes that start themselves
constexpr int IDC_VOX_DB = 1059;
constexpr int IDC_VOX_MS = 1060;
constexpr int IDC_VOX_BEFORE = 1061;
constexpr int IDC_VOX_QUIET = 1062;
constexpr int IDC_START_AT_LOGIN = 1063;  // General: the autostart entry
constexpr int IDC_PAST_HOURS = 1064;  // General: the past kept on disk
constexpr int IDC_PAST_MAX_GB = 1065;

// Controls of the "Save the Past" dialog (its Save is IDOK, its Cancel IDCANCEL).
constexpr int IDC_SAVE_FROM = 1080;
constexpr int IDC_SAVE_TO = 1081;
constexpr int IDC_SAVE_LENGTH = 1082;
constexpr int IDC_SAVE_FORMAT = 1083;
constexpr int IDC_SAVE_HELD = 1084;

// Commands: the tray menu's items and the window menu's About item.
constexpr std::uint32_t ID_SYSTEM_ABOUT = 16;
// The window menu's "Save the Last N Seconds" (a window-menu command: its low
// four bits are clear, like About's).
constexpr std::uint32_t ID_SYSTEM_SAVE_PAST = 32;
constexpr std::uint32_t ID_SYSTEM_SAVE_NEW = 48;  // "Save Since the Last Save"
constexpr std::uint32_t ID_SYSTEM_SPLIT = 64;     // "Split": the take goes on in a new file
constexpr std::uint32_t ID_SYSTEM_MARK = 80;      // "Mark"
// The window menu's "Clear the Past on Disk", while the past is kept on disk.
constexpr std::uint32_t ID_SYSTEM_CLEAR_PAST = 96;
// The window menu's "Save the Past...": a stretch of the clock, in a dialog.
constexpr std::uint32_t ID_SYSTEM_SAVE_STRETCH = 176;
constexpr std::uint32_t ID_TRAY_RECORD = 32772;
constexpr std::uint32_t ID_TRAY_CLOSE = 32773;
constexpr std::uint32_t ID_TRAY_OPEN = 32774;
constexpr std::uint32_t ID_TRAY_SAVE_PAST = 32775;  // "Save the Last N Seconds"
constexpr std::uint32_t ID_TRAY_SAVE_NEW = 32776;   // "Save Since the Last Save"
constexpr std::uint32_t ID_TRAY_MARK = 32777;       // "Mark"
constexpr std::uint32_t ID_TRAY_SAVE_STRETCH = 32785;  // "Save the Past..."

// "The Past" window: the buffered past as a picture, a stretch of it chosen,
// played, saved or recorded from.
constexpr int IDD_PAST_WINDOW = 160;
constexpr int IDC_PAST_STRIP = 1090;
constexpr int IDC_PAST_STRETCH = 1091;  // the chosen stretch's clock times and length
constexpr int IDC_PAST_PLAY = 1092;
constexpr int IDC_PAST_SAVE_AS = 1093;
constexpr int IDC_PAST_SAVE = 1094;
constexpr int IDC_PAST_RECORD = 1095;  // "Record from Here"
constexpr int IDC_PAST_CLOSE = 1096;
// The window menu's and the tray menu's "The Past...".
constexpr std::uint32_t ID_SYSTEM_THE_PAST = 144;
constexpr std::uint32_t ID_TRAY_THE_PAST = 32786;
