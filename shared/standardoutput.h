// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_STANDARDOUTPUT_H
#define ALARMES_STANDARDOUTPUT_H

#include <QString>

// The programs' standard output and standard error, as each system has them.
// On Windows the programs are windowed programs: started from a shortcut
// they have neither; started from a script, a scheduler or with a
// redirection, a file or a pipe; from a command prompt, their parent's
// console. What they write keeps every character there: a console gets
// the text as such (in whatever code page it shows), a file or a pipe gets
// UTF-8, a file that starts empty with a byte-order mark first (so that
// Notepad reads it as UTF-8). Elsewhere the streams are written in UTF-8.
namespace StandardOutput {

enum class Stream { Out, Err };

// Whether the stream goes somewhere: a file, a pipe or a console (on
// Windows, the parent's console is taken when the process has none).
bool available(Stream stream);

// Writes the text to the stream; false when there is none.
bool write(Stream stream, const QString &text);

// Without a console or a redirection (Windows only): the text in a message
// box titled `title`, an error's icon when `error`. Returns false
// elsewhere, showing nothing.
bool showBox(const QString &title, const QString &text, bool error);

} // namespace StandardOutput

#endif
