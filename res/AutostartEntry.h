// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The desktop entry that starts the program at login, written to the
// desktop's autostart folder while "Start Tollisk when I log in" is on. %1 is
// the program's own path as an Exec line writes it, %2 the application id,
// which names the entry's file and its icon. --tray (the /tray switch)
// starts the window as the tray-only style does: in the tray when the desktop
// has a tray host, in the task bar otherwise.

inline constexpr char kAutostartEntry[] =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Version=1.4\n"
    "Name=Tollisk\n"
    "GenericName=Sound Recorder\n"
    "GenericName[de]=Tonaufnahme\n"
    "Comment=Keep the last seconds of sound from login on, ready to save\n"
    "Comment[de]=Die letzten Sekunden Ton ab der Anmeldung bereithalten, zum Speichern\n"
    "Exec=%1 --tray\n"
    "Icon=%2\n"
    "Terminal=false\n"
    "StartupNotify=false\n"
    "X-GNOME-Autostart-enabled=true\n";
