<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>Dialog</name>
    <message>
        <source>s of quiet.</source>
        <translation>s Stille.</translation>
    </message>
    <message>
        <source>s before it; stop after</source>
        <translation>s davor; beenden nach</translation>
    </message>
    <message>
        <source>with</source>
        <translation>mit</translation>
    </message>
    <message>
        <source>ms,</source>
        <translation>ms,</translation>
    </message>
    <message>
        <source>dBFS for</source>
        <translation>dBFS bleibt, für</translation>
    </message>
    <message>
        <source>Record w&amp;hen the sound stays above -</source>
        <translation>Aufnehmen, &amp;wenn der Pegel über -</translation>
    </message>
    <message>
        <source>minutes (0: one file per take).</source>
        <translation>Minuten (0: eine Datei je Aufnahme).</translation>
    </message>
    <message>
        <source>Start a new f&amp;ile every</source>
        <translation>Neue Datei beg&amp;innen alle</translation>
    </message>
    <message>
        <source>&amp;Mark</source>
        <translation>&amp;Markieren</translation>
    </message>
    <message>
        <source>[none]</source>
        <translation>[keine]</translation>
    </message>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Systemstandard</translation>
    </message>
    <message>
        <source>Copyright (C) 2026 Corvane.
All rights reserved.</source>
        <translation>Copyright (C) 2026 Corvane.
Alle Rechte vorbehalten.</translation>
    </message>
    <message>
        <source>Written and looked after by
the Tollisk developers.</source>
        <translation>Geschrieben und gepflegt von
den Tollisk-Entwicklern.</translation>
    </message>
    <message>
        <source>Visit &amp;Web Site</source>
        <translation>&amp;Website besuchen</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>About Corvane Tollisk</source>
        <translation>Über Corvane Tollisk</translation>
    </message>
    <message>
        <source>&amp;Record</source>
        <translation>&amp;Aufnehmen</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <source>Reset &amp;Peak</source>
        <translation>Spitze &amp;zurücksetzen</translation>
    </message>
    <message>
        <source>Volume Optimizer</source>
        <translation>Pegelberater</translation>
    </message>
    <message>
        <source>Recommendation:</source>
        <translation>Empfehlung:</translation>
    </message>
    <message>
        <source>Press F1 at any time for help and information.</source>
        <translation>Drücken Sie jederzeit F1 für Hilfe und Informationen.</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>Meldungen</translation>
    </message>
    <message>
        <source>Corvane Tollisk</source>
        <translation>Corvane Tollisk</translation>
    </message>
    <message>
        <source>Buffer</source>
        <translation>Puffer</translation>
    </message>
    <message>
        <source>&amp;Seconds of sound to buffer:</source>
        <translation>&amp;Sekunden Ton im Puffer:</translation>
    </message>
    <message>
        <source>Amount of RAM needed:</source>
        <translation>Benötigter Arbeitsspeicher:</translation>
    </message>
    <message>
        <source>6 MB</source>
        <translation>6 MB</translation>
    </message>
    <message>
        <source>Storage</source>
        <translation>Speicherort</translation>
    </message>
    <message>
        <source>&amp;Directory for recordings:</source>
        <translation>&amp;Ordner für Aufnahmen:</translation>
    </message>
    <message>
        <source>&amp;Browse</source>
        <translation>&amp;Durchsuchen</translation>
    </message>
    <message>
        <source>Automatic Stop</source>
        <translation>Automatischer Stopp</translation>
    </message>
    <message>
        <source>&amp;Automatically stop recording after</source>
        <translation>&amp;Aufnahme automatisch beenden nach</translation>
    </message>
    <message>
        <source>minutes.</source>
        <translation>Minuten.</translation>
    </message>
    <message>
        <source>Tollisk can display as an icon in the system tray in addition to, or instead of, in the task bar.  Choose the method which you would like Tollisk to be displayed:</source>
        <translation>Tollisk kann sich als Symbol im Systembereich zeigen, zusätzlich zur Taskleiste oder an ihrer Stelle.  Wählen Sie, wie Tollisk angezeigt werden soll:</translation>
    </message>
    <message>
        <source>Task &amp;bar and System Tray</source>
        <translation>Task&amp;leiste und Systembereich</translation>
    </message>
    <message>
        <source>&amp;System Tray only</source>
        <translation>Nur &amp;Systembereich</translation>
    </message>
    <message>
        <source>&amp;Task bar only</source>
        <translation>Nur &amp;Taskleiste</translation>
    </message>
    <message>
        <source>Display Method</source>
        <translation>Anzeigeart</translation>
    </message>
    <message>
        <source>Active &amp;recording file format:</source>
        <translation>Aktives Aufnahme&amp;format:</translation>
    </message>
    <message>
        <source>WAV Parameters</source>
        <translation>WAV-Parameter</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>&amp;Stereo</source>
        <translation>&amp;Stereo</translation>
    </message>
    <message>
        <source>&amp;Mono</source>
        <translation>&amp;Mono</translation>
    </message>
    <message>
        <source>Bit Depth</source>
        <translation>Bittiefe</translation>
    </message>
    <message>
        <source>&amp;16-bit</source>
        <translation>&amp;16 Bit</translation>
    </message>
    <message>
        <source>&amp;8-bit</source>
        <translation>&amp;8 Bit</translation>
    </message>
    <message>
        <source>Sampling &amp;Frequency</source>
        <translation>Abtast&amp;rate</translation>
    </message>
    <message>
        <source>Hz</source>
        <translation>Hz</translation>
    </message>
    <message>
        <source>MP3 Parameters</source>
        <translation>MP3-Parameter</translation>
    </message>
    <message>
        <source>Channel Type</source>
        <translation>Kanalart</translation>
    </message>
    <message>
        <source>S&amp;tereo</source>
        <translation>S&amp;tereo</translation>
    </message>
    <message>
        <source>Mo&amp;no</source>
        <translation>Mo&amp;no</translation>
    </message>
    <message>
        <source>&amp;Joint Stereo</source>
        <translation>&amp;Joint Stereo</translation>
    </message>
    <message>
        <source>Mid/Sid&amp;e Stereo</source>
        <translation>Mid/Sid&amp;e-Stereo</translation>
    </message>
    <message>
        <source>&amp;Dual Channel</source>
        <translation>&amp;Zweikanal</translation>
    </message>
    <message>
        <source>&amp;Bitrate Minimum</source>
        <translation>Mindest-&amp;Bitrate</translation>
    </message>
    <message>
        <source>kbps</source>
        <translation>kbit/s</translation>
    </message>
    <message>
        <source>Em&amp;phasis</source>
        <translation>Emp&amp;hase</translation>
    </message>
    <message>
        <source>None|50/15 ms|CCITT</source>
        <translation>Keine|50/15 ms|CCITT</translation>
    </message>
    <message>
        <source>&amp;Use psychoacoustics</source>
        <translation>Psycho&amp;akustik verwenden</translation>
    </message>
    <message>
        <source>Use lo&amp;w-pass filter at 128kbps and below</source>
        <translation>Tief&amp;passfilter bei 128 kbit/s und darunter</translation>
    </message>
    <message>
        <source>Use &amp;Variable Bit Rate (VBR)</source>
        <translation>&amp;Variable Bitrate (VBR) verwenden</translation>
    </message>
    <message>
        <source>VBR &amp;Quality:</source>
        <translation>VBR-&amp;Qualität:</translation>
    </message>
    <message>
        <source>0 (high quality)|1|2|3|4|5|6|7|8|9 (high compression)</source>
        <translation>0 (hohe Qualität)|1|2|3|4|5|6|7|8|9 (hohe Kompression)</translation>
    </message>
    <message>
        <source>Capture Source</source>
        <translation>Aufnahmequelle</translation>
    </message>
    <message>
        <source>&amp;Record from:</source>
        <translation>&amp;Aufnehmen von:</translation>
    </message>
    <message>
        <source>A monitor source records what the computer plays.  A change takes effect when you press OK.</source>
        <translation>Eine Monitor-Quelle nimmt auf, was der Computer abspielt.  Eine Änderung gilt, sobald Sie OK drücken.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Aufnahme</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Anzeige</translation>
    </message>
    <message>
        <source>Input</source>
        <translation>Eingang</translation>
    </message>
    <message>
        <source>WAV|MP3|FLAC</source>
        <translation>WAV|MP3|FLAC</translation>
    </message>
    <message>
        <source>&amp;Compression:</source>
        <translation>&amp;Kompression:</translation>
    </message>
    <message>
        <source>Start of a Recording</source>
        <translation>Beginn einer Aufnahme</translation>
    </message>
    <message>
        <source>Begin recordings after the last &amp;pause of</source>
        <translation>Aufnahmen nach der letzten &amp;Pause von</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Anmeldung</translation>
    </message>
    <message>
        <source>Start Tollisk when I &amp;log in</source>
        <translation>Tollisk beim Anme&amp;lden starten</translation>
    </message>
    <message>
        <source>seconds.</source>
        <translation>Sekunden beginnen.</translation>
    </message>
    <message>
        <source>Past on Disk</source>
        <translation>Vergangenheit auf der Festplatte</translation>
    </message>
    <message>
        <source>Also &amp;keep the last</source>
        <translation>Auch die &amp;letzten</translation>
    </message>
    <message>
        <source>hours on disk, up &amp;to</source>
        <translation>Std. auf Platte, &amp;max.</translation>
    </message>
    <message>
        <source>gigabytes.</source>
        <translation>Gigabyte.</translation>
    </message>
    <message>
        <source>&amp;From:</source>
        <translation>&amp;Von:</translation>
    </message>
    <message>
        <source>&amp;To:</source>
        <translation>&amp;Bis:</translation>
    </message>
    <message>
        <source>Length:</source>
        <translation>Länge:</translation>
    </message>
    <message>
        <source>F&amp;ormat:</source>
        <translation>&amp;Dateiformat:</translation>
    </message>
    <message>
        <source>The Past</source>
        <translation>Die Vergangenheit</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Abspielen</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Speichern &amp;unter...</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Save the Past</source>
        <translation>Vergangenheit speichern</translation>
    </message>
    <message>
        <source>The past holds %1 to %2.</source>
        <translation>Die Vergangenheit reicht von %1 bis %2.</translation>
    </message>
    <message>
        <source>The past holds %1 to %2; %3 of it was not heard.</source>
        <translation>Die Vergangenheit reicht von %1 bis %2; %3 davon wurden nicht gehört.</translation>
    </message>
    <message>
        <source>The past holds no sound yet.</source>
        <translation>Die Vergangenheit enthält noch keinen Ton.</translation>
    </message>
    <message>
        <source>yesterday %1</source>
        <translation>gestern %1</translation>
    </message>
    <message>
        <source>&amp;Record from Here</source>
        <translation>Ab hier auf&amp;nehmen</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
</context>
<context>
    <name>Headless</name>
    <message>
        <source>Saved the recording as %1</source>
        <translation>Die Aufnahme wurde als %1 gespeichert</translation>
    </message>
    <message>
        <source>The recording could not be written to the end; what was recorded is kept as %1</source>
        <translation>Die Aufnahme konnte nicht bis zum Ende geschrieben werden; das Aufgenommene liegt unter %1</translation>
    </message>
    <message>
        <source>Nothing could be written to the recording, so there is none to save; the disk may be full</source>
        <translation>In die Aufnahme konnte nichts geschrieben werden, daher gibt es keine zu speichern; vielleicht ist der Datenträger voll</translation>
    </message>
    <message>
        <source>The recording could not be given its automatic name; it is kept as %1</source>
        <translation>Die Aufnahme konnte nicht unter ihrem automatischen Namen gespeichert werden; sie liegt unter %1</translation>
    </message>
    <message>
        <source>Recording stopped: a write to the file failed; the disk may be full</source>
        <translation>Die Aufnahme wurde angehalten: Das Schreiben in die Datei ist fehlgeschlagen; vielleicht ist der Datenträger voll</translation>
    </message>
    <message>
        <source>A recording file could not be made in %1; is the folder there and not write-protected?</source>
        <translation>In %1 konnte keine Aufnahmedatei angelegt werden; gibt es den Ordner, und ist er nicht schreibgeschützt?</translation>
    </message>
    <message>
        <source>The last seconds could not be saved: the file could not be written</source>
        <translation>Die letzten Sekunden konnten nicht gespeichert werden: Die Datei konnte nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Input %1 is back</source>
        <translation>Eingang %1 ist wieder da</translation>
    </message>
    <message>
        <source>The Past cannot be shown: this Tollisk runs without a window</source>
        <translation>Die Vergangenheit kann nicht gezeigt werden: Dieses Tollisk läuft ohne Fenster</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>The past on disk was removed</source>
        <translation>Die Vergangenheit auf dem Datenträger wurde gelöscht</translation>
    </message>
    <message>
        <source>Saved %1 s as %2; %3 s of it were not heard</source>
        <translation>%1 s als %2 gespeichert; %3 s davon wurden nicht gehört</translation>
    </message>
    <message>
        <source>The disk is full: the past kept on disk grows no more</source>
        <translation>Der Datenträger ist voll: die Vergangenheit auf dem Datenträger wächst nicht mehr</translation>
    </message>
    <message>
        <source>Adjust your input volume up</source>
        <translation>Stellen Sie den Eingangspegel höher</translation>
    </message>
    <message>
        <source>Adjust your input volume down</source>
        <translation>Stellen Sie den Eingangspegel niedriger</translation>
    </message>
    <message>
        <source>Recording automatically shut off.</source>
        <translation>Aufnahme automatisch beendet.</translation>
    </message>
    <message>
        <source>The automatic stop of the Options ended the recording after %1 of the %2 minutes asked for</source>
        <translation>Der automatische Stopp der Optionen hat die Aufnahme nach %1 der verlangten %2 Minuten beendet</translation>
    </message>
    <message>
        <source>Input %1 was gone; part of the take came from the system default</source>
        <translation>Eingang %1 war fort; ein Teil der Aufnahme kam vom Systemstandard</translation>
    </message>
    <message>
        <source>%1 s of input were lost while recording</source>
        <translation>%1 s Eingang gingen bei der Aufnahme verloren</translation>
    </message>
    <message>
        <source>%1 of sound recorded...</source>
        <translation>%1 Ton aufgenommen...</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Stopp</translation>
    </message>
    <message>
        <source>&amp;Record</source>
        <translation>&amp;Aufnehmen</translation>
    </message>
    <message>
        <source>Input %1 is gone; recording from the system default</source>
        <translation>Eingang %1 ist fort; Aufnahme vom Systemstandard</translation>
    </message>
    <message>
        <source>Press &apos;Record&apos; to start recording, or F1 for help.</source>
        <translation>Drücken Sie „Aufnehmen“, um die Aufnahme zu beginnen, oder F1 für Hilfe.</translation>
    </message>
    <message>
        <source>Waiting for the sound server…</source>
        <translation>Warten auf den Soundserver …</translation>
    </message>
    <message>
        <source>%1 ms of input were lost while recording</source>
        <translation>%1 ms der Eingabe gingen bei der Aufnahme verloren</translation>
    </message>
    <message>
        <source>Tollisk logo</source>
        <translation>Tollisk-Logo</translation>
    </message>
    <message>
        <source>Opens the About box</source>
        <translation>Öffnet das Info-Fenster</translation>
    </message>
    <message>
        <source>Saved the last %1 s as %2</source>
        <translation>Die letzten %1 s gespeichert als %2</translation>
    </message>
    <message>
        <source>Input level</source>
        <translation>Eingangspegel</translation>
    </message>
    <message>
        <source>Save what was just heard</source>
        <translation>Speichern, was gerade zu hören war</translation>
    </message>
    <message>
        <source>Mark this moment in the recording</source>
        <translation>Diesen Moment in der Aufnahme markieren</translation>
    </message>
    <message>
        <source>Saved %1 s as %2</source>
        <translation>%1 s gespeichert als %2</translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>Gespeichert als %1</translation>
    </message>
</context>
<context>
    <name>Menu</name>
    <message>
        <source>&amp;Mark</source>
        <translation>&amp;Markieren</translation>
    </message>
    <message>
        <source>S&amp;plit</source>
        <translation>&amp;Teilen</translation>
    </message>
    <message>
        <source>Save Since the Last Sa&amp;ve</source>
        <translation>Seit dem letzten Speichern spei&amp;chern</translation>
    </message>
    <message>
        <source>Clea&amp;r the Past on Disk</source>
        <translation>&amp;Vergangenheit auf dem Datenträger löschen</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>&amp;Record</source>
        <translation>&amp;Aufnehmen</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Schließen</translation>
    </message>
    <message>
        <source>&amp;Stop Recording</source>
        <translation>Aufnahme &amp;beenden</translation>
    </message>
    <message>
        <source>Mi&amp;nimize</source>
        <translation>Mi&amp;nimieren</translation>
    </message>
    <message>
        <source>Save the &amp;Last %u Seconds</source>
        <translation>Die &amp;letzten %u Sekunden speichern</translation>
    </message>
    <message>
        <source>Save the Pas&amp;t...</source>
        <translation>Vergangenheit s&amp;peichern...</translation>
    </message>
    <message>
        <source>T&amp;he Past...</source>
        <translation>Vergangenheit &amp;zeigen...</translation>
    </message>
</context>
<context>
    <name>Message</name>
    <message>
        <source>The part of the recording before the split could not be saved!  Please be sure that you have enough disk space and that the folder is not write-protected.</source>
        <translation>Der Teil der Aufnahme vor der Teilung konnte nicht gespeichert werden!  Bitte stellen Sie sicher, dass genug Speicherplatz frei ist und der Ordner nicht schreibgeschützt ist.</translation>
    </message>
    <message>
        <source>Remove all the past kept on disk?  The buffer keeps what it holds.</source>
        <translation>Die ganze Vergangenheit auf dem Datenträger löschen?  Der Puffer behält, was er hält.</translation>
    </message>
    <message>
        <source>Clear the Past on Disk</source>
        <translation>Vergangenheit auf dem Datenträger löschen</translation>
    </message>
    <message>
        <source>There was a problem launching HtmlHelp.  You may not have it installed on your system.  Please see readme.txt for more information.</source>
        <translation>Die Hilfe ließ sich nicht öffnen.  Vielleicht ist kein Browser installiert.  Mehr dazu steht in readme.txt.</translation>
    </message>
    <message>
        <source>Help Failed to Launch</source>
        <translation>Hilfe nicht geöffnet</translation>
    </message>
    <message>
        <source>Could not intialize Tollisk due to system resource conflicts!</source>
        <translation>Tollisk konnte wegen eines Konflikts um Systemressourcen nicht starten!</translation>
    </message>
    <message>
        <source>Please enter a positive integer.</source>
        <translation>Bitte geben Sie eine positive ganze Zahl ein.</translation>
    </message>
    <message>
        <source>Please enter no more than %1 characters.</source>
        <translation>Bitte geben Sie höchstens %1 Zeichen ein.</translation>
    </message>
    <message>
        <source>Please enter an integer between %1 and %2.</source>
        <translation>Bitte geben Sie eine ganze Zahl zwischen %1 und %2 ein.</translation>
    </message>
    <message>
        <source>Couldn&apos;t start recording!  See the Troubleshooting section of help for more information.</source>
        <translation>Die Aufnahme konnte nicht beginnen!  Mehr dazu steht unter „Fehlersuche“ in der Hilfe.</translation>
    </message>
    <message>
        <source>Unable to allocate necessary memory!  Closing program.  See the Troubleshooting section of help for more information.</source>
        <translation>Der nötige Speicher ist nicht zu bekommen!  Das Programm wird beendet.  Mehr dazu steht unter „Fehlersuche“ in der Hilfe.</translation>
    </message>
    <message>
        <source>Not enough memory</source>
        <translation>Nicht genug Speicher</translation>
    </message>
    <message>
        <source>The entry that starts Tollisk when you log in could not be written:
%1</source>
        <translation>Der Eintrag, der Tollisk beim Anmelden startet, konnte nicht geschrieben werden:
%1</translation>
    </message>
    <message>
        <source>The entry that starts Tollisk when you log in could not be removed:
%1</source>
        <translation>Der Eintrag, der Tollisk beim Anmelden startet, konnte nicht entfernt werden:
%1</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Start beim Anmelden</translation>
    </message>
    <message>
        <source>Unable to allocate enough memory for new buffer size!  Restoring old buffer size.</source>
        <translation>Für die neue Puffergröße ist nicht genug Speicher frei!  Die alte Puffergröße bleibt.</translation>
    </message>
    <message>
        <source>There was an error trying to write to file!  Please be sure that you have enough disk space and that the file is not write-protected.</source>
        <translation>Beim Schreiben der Datei ist ein Fehler aufgetreten!  Bitte sorgen Sie für genug freien Speicherplatz und prüfen Sie, ob die Datei schreibgeschützt ist.</translation>
    </message>
    <message>
        <source>File writing error</source>
        <translation>Fehler beim Schreiben</translation>
    </message>
    <message>
        <source>Your recording has reached its auto-shutoff time.  Please name your recording in the following dialog...</source>
        <translation>Ihre Aufnahme hat ihre automatische Stoppzeit erreicht.  Bitte geben Sie der Aufnahme im folgenden Dialog einen Namen...</translation>
    </message>
    <message>
        <source>Auto-Shutoff Notification</source>
        <translation>Automatischer Stopp</translation>
    </message>
    <message>
        <source>There was an error writing to disk, so recording has stopped.  You may have run out of disk space.  Please name your recording in the following dialog...</source>
        <translation>Beim Schreiben auf den Datenträger ist ein Fehler aufgetreten, daher wurde die Aufnahme beendet.  Vielleicht ist der Speicherplatz voll.  Bitte geben Sie der Aufnahme im folgenden Dialog einen Namen...</translation>
    </message>
    <message>
        <source>There was an error writing to disk, so recording has stopped.  Nothing could be written to the file, so there is no recording to save.  You may have run out of disk space.</source>
        <translation>Beim Schreiben auf den Datenträger ist ein Fehler aufgetreten, daher wurde die Aufnahme beendet.  Es konnte nichts in die Datei geschrieben werden, daher gibt es keine Aufnahme zu speichern.  Vielleicht ist der Speicherplatz voll.</translation>
    </message>
    <message>
        <source>Recording Error</source>
        <translation>Aufnahmefehler</translation>
    </message>
    <message>
        <source>There was an error while trying to rename temp file &apos;%s&apos; to &apos;%s&apos;.  Please make sure you have entered a valid file name.</source>
        <translation>Die temporäre Datei „%s“ ließ sich nicht in „%s“ umbenennen.  Bitte prüfen Sie, ob der Dateiname gültig ist.</translation>
    </message>
    <message>
        <source>There was an error saving your auto-recorded file!  The file has not been saved.</source>
        <translation>Beim Speichern der automatischen Aufnahme ist ein Fehler aufgetreten!  Die Datei wurde nicht gespeichert.</translation>
    </message>
    <message>
        <source>File Save Error</source>
        <translation>Fehler beim Speichern</translation>
    </message>
    <message>
        <source>All files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message>
        <source>A recording that was cut off has been recovered as %1.</source>
        <translation>Eine abgebrochene Aufnahme wurde als %1 wiederhergestellt.</translation>
    </message>
    <message>
        <source>A recording that was cut off could not be recovered; it has been left as %1.</source>
        <translation>Eine abgebrochene Aufnahme ließ sich nicht wiederherstellen; sie liegt unverändert als %1 vor.</translation>
    </message>
    <message>
        <source>Recording Recovered</source>
        <translation>Aufnahme wiederhergestellt</translation>
    </message>
    <message>
        <source>The amount of buffer seconds must be between 10 and 600!</source>
        <translation>Die Puffersekunden müssen zwischen 10 und 600 liegen!</translation>
    </message>
    <message>
        <source>Invalid Buffer Size</source>
        <translation>Ungültige Puffergröße</translation>
    </message>
    <message>
        <source>Unable to create a file in the default directory!  Please make sure that you have spelled it correctly.</source>
        <translation>Im Ordner lässt sich keine Datei anlegen!  Bitte prüfen Sie, ob er richtig geschrieben ist.</translation>
    </message>
    <message>
        <source>Choose a default folder in which to place recorded files</source>
        <translation>Wählen Sie den Ordner, in den die Aufnahmen kommen</translation>
    </message>
    <message>
        <source>Use real-time MP3 recording only if you&apos;re on a Pentium 200 or faster!
If you attempt it at lower CPU speeds, your system may lock up.</source>
        <translation>Nehmen Sie nur dann direkt in MP3 auf, wenn Ihr Rechner mindestens so schnell ist wie ein Pentium 200!
Auf langsameren Prozessoren kann das System hängen bleiben.</translation>
    </message>
    <message>
        <source>System Speed Warning</source>
        <translation>Warnung zur Systemleistung</translation>
    </message>
    <message>
        <source>%1 more recordings that were cut off have been recovered under automatic names.</source>
        <translation>%1 weitere abgebrochene Aufnahmen wurden unter automatischen Namen wiederhergestellt.</translation>
    </message>
    <message>
        <source>%1 more recordings that were cut off could not be recovered; they have been left under their temporary names.</source>
        <translation>%1 weitere abgebrochene Aufnahmen konnten nicht wiederhergestellt werden; sie bleiben unter ihren temporären Namen liegen.</translation>
    </message>
    <message>
        <source>A recording that was cut off has other names on the disk (hard links), which a repair would change too; it has been left as %1.</source>
        <translation>Eine abgebrochene Aufnahme hat weitere Namen auf dem Datenträger (harte Links), die eine Reparatur mit ändern würde; sie bleibt als %1 liegen.</translation>
    </message>
    <message>
        <source>%1 more recordings that were cut off have other names on the disk (hard links); they have been left as they are.</source>
        <translation>%1 weitere abgebrochene Aufnahmen haben weitere Namen auf dem Datenträger (harte Links); sie bleiben unverändert.</translation>
    </message>
    <message>
        <source>The folder of the recording was moved or renamed while recording.  The recording was saved as &apos;%s&apos;.</source>
        <translation>Der Ordner der Aufnahme wurde während der Aufnahme verschoben oder umbenannt.  Die Aufnahme wurde als „%s“ gespeichert.</translation>
    </message>
    <message>
        <source>Recording Saved Elsewhere</source>
        <translation>Aufnahme an anderer Stelle gespeichert</translation>
    </message>
    <message>
        <source>The folder of the recording was removed while recording.  The recording was saved as &apos;%s&apos;.</source>
        <translation>Der Ordner der Aufnahme wurde während der Aufnahme entfernt.  Die Aufnahme wurde als „%s“ gespeichert.</translation>
    </message>
    <message>
        <source>The folder of the recording was removed while recording, and the recording could not be copied into &apos;%s&apos;.  It has not been saved.</source>
        <translation>Der Ordner der Aufnahme wurde während der Aufnahme entfernt, und die Aufnahme konnte nicht nach „%s“ kopiert werden.  Sie wurde nicht gespeichert.</translation>
    </message>
    <message>
        <source>The folder of the recording was moved or removed while recording.  What was recorded is in &apos;%s&apos;.</source>
        <translation>Der Ordner der Aufnahme wurde während der Aufnahme verschoben oder entfernt.  Das Aufgenommene liegt in „%s“.</translation>
    </message>
    <message>
        <source>The length of the pause must be between 0.5 and 30 seconds!</source>
        <translation>Die Länge der Pause muss zwischen 0,5 und 30 Sekunden liegen!</translation>
    </message>
    <message>
        <source>Invalid Pause</source>
        <translation>Ungültige Pause</translation>
    </message>
    <message>
        <source>There was an error trying to write the last seconds to a file!  Please be sure that you have enough disk space and that the folder is not write-protected.</source>
        <translation>Beim Schreiben der letzten Sekunden in eine Datei ist ein Fehler aufgetreten!  Bitte stellen Sie sicher, dass genug Speicherplatz frei ist und der Ordner nicht schreibgeschützt ist.</translation>
    </message>
    <message>
        <source>Usage:  tollisk [--headless] [/a MINS | /s [new | SECONDS | HH:MM-HH:MM] | /split | /m | /v | /tray]

  /a	Automatically record for MINS minutes
  /s	Save the last seconds that the running Tollisk heard
  /s new	Save what it heard since its last save
  /s SECONDS	Save its last SECONDS seconds, from the past on disk too
  /s HH:MM-HH:MM	Save that stretch of today&apos;s clock
  /split	Go on recording in a new file
  /m	Mark this moment in the recording
  /v	Show the past that the running Tollisk holds
  /tray	Start in the system tray, as at login
  --headless	Run without a window</source>
        <translation>Aufruf:  tollisk [--headless] [/a MINUTEN | /s [new | SEKUNDEN | HH:MM-HH:MM] | /split | /m | /v | /tray]

  /a	MINUTEN Minuten lang automatisch aufnehmen
  /s	Die letzten Sekunden speichern, die das laufende Tollisk gehört hat
  /s new	Speichern, was es seit dem letzten Speichern gehört hat
  /s SEKUNDEN	Seine letzten SEKUNDEN Sekunden speichern, auch aus der Vergangenheit auf dem Datenträger
  /s HH:MM-HH:MM	Diese Zeitspanne der heutigen Uhrzeit speichern
  /split	In einer neuen Datei weiter aufnehmen
  /m	Diesen Moment in der Aufnahme markieren
  /v	Die Vergangenheit zeigen, die das laufende Tollisk hält
  /tray	Im Systembereich starten, wie bei der Anmeldung
  --headless	Ohne Fenster laufen</translation>
    </message>
    <message>
        <source>Wave Files</source>
        <translation>WAV-Dateien</translation>
    </message>
    <message>
        <source>FLAC Files</source>
        <translation>FLAC-Dateien</translation>
    </message>
    <message>
        <source>Mpeg-1 Layer 3 Audio Files</source>
        <translation>MPEG-1-Layer-3-Audiodateien</translation>
    </message>
    <message>
        <source>The last seconds were not saved: the folder &apos;%1&apos; already holds every automatic name of this second, &apos;%2&apos; and its numbered names.</source>
        <translation>Die letzten Sekunden wurden nicht gespeichert: Im Ordner &apos;%1&apos; sind schon alle automatischen Namen dieser Sekunde vergeben, &apos;%2&apos; und seine nummerierten Namen.</translation>
    </message>
    <message>
        <source>Save the Past</source>
        <translation>Vergangenheit speichern</translation>
    </message>
    <message>
        <source>From and To are the same time: there is nothing to save.</source>
        <translation>Von und Bis sind dieselbe Uhrzeit: es gibt nichts zu speichern.</translation>
    </message>
    <message>
        <source>To lies before From.  A stretch may run across midnight, but for at most %1.</source>
        <translation>Bis liegt vor Von.  Ein Abschnitt darf über Mitternacht reichen, aber höchstens %1 lang sein.</translation>
    </message>
    <message>
        <source>Nothing was heard between %1 and %2.</source>
        <translation>Zwischen %1 und %2 wurde nichts gehört.</translation>
    </message>
    <message>
        <source>The past was not saved: the buffer holds sound at %1 Hz, which this format cannot be made from.  Choose another format, or save again once the recording has ended.</source>
        <translation>Die Vergangenheit wurde nicht gespeichert: der Puffer enthält Ton mit %1 Hz, aus dem dieses Format nicht erstellt werden kann.  Wählen Sie ein anderes Format, oder speichern Sie erneut, wenn die Aufnahme beendet ist.</translation>
    </message>
</context>
<context>
    <name>Notice</name>
    <message>
        <source>Recording saved</source>
        <translation>Aufnahme gespeichert</translation>
    </message>
    <message>
        <source>Recording saved elsewhere</source>
        <translation>Aufnahme anderswo gespeichert</translation>
    </message>
    <message>
        <source>Recording moved to the trash</source>
        <translation>Aufnahme in den Papierkorb verschoben</translation>
    </message>
    <message>
        <source>Recordings recovered</source>
        <translation>Aufnahmen wiederhergestellt</translation>
    </message>
    <message>
        <source>Input lost while recording</source>
        <translation>Eingabe bei der Aufnahme verloren</translation>
    </message>
</context>
<context>
    <name>Sheet</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Übernehmen</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
</context>
<context>
    <name>String</name>
    <message>
        <source>&amp;About Tollisk...</source>
        <translation>Ü&amp;ber Tollisk...</translation>
    </message>
    <message>
        <source>Corvane Tollisk</source>
        <translation>Corvane Tollisk</translation>
    </message>
</context>
<context>
    <name>PastWindow</name>
    <message>
        <source>From %1 to %2, %3 s</source>
        <translation>Von %1 bis %2, %3 s</translation>
    </message>
    <message>
        <source>Nothing heard yet</source>
        <translation>Noch nichts gehört</translation>
    </message>
    <message>
        <source>The past</source>
        <translation>Die Vergangenheit</translation>
    </message>
    <message>
        <source>The levels of the sound heard, along the clock. Arrows move the end of the stretch by a block, Shift+arrows its start, Ctrl by a pause; plus and minus zoom.</source>
        <translation>Die Pegel des Gehörten entlang der Uhrzeit. Pfeiltasten verschieben das Ende des Abschnitts um einen Block, Umschalt+Pfeiltasten seinen Anfang, Strg um eine Pause; Plus und Minus zoomen.</translation>
    </message>
</context>
</TS>
