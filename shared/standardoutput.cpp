// SPDX-License-Identifier: GPL-3.0-or-later

#include "shared/standardoutput.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN

// The handle of the stream, the parent's console attached when the process
// has neither a file nor a pipe nor a console of its own; nullptr when there
// is nothing to write to.
HANDLE handleOf(StandardOutput::Stream stream)
{
    const DWORD which = stream == StandardOutput::Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    const auto usable = [](HANDLE h) {
        if (h == nullptr || h == INVALID_HANDLE_VALUE)
            return false;
        const DWORD type = GetFileType(h);
        return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR;
    };
    HANDLE h = GetStdHandle(which);
    if (usable(h))
        return h;
    // Started from a command prompt: its console, once for both streams.
    static const bool attached = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
    if (!attached)
        return nullptr;
    static HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        0, nullptr);
    return usable(console) ? console : nullptr;
}

bool writeAll(HANDLE h, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        if (!WriteFile(h, bytes.constData() + done, DWORD(bytes.size() - done), &written, nullptr)
            || written == 0)
            return false;
        done += written;
    }
    return true;
}

#endif

} // namespace

namespace StandardOutput {

bool available(Stream stream)
{
#ifdef Q_OS_WIN
    return handleOf(stream) != nullptr;
#else
    Q_UNUSED(stream);
    return true;
#endif
}

bool write(Stream stream, const QString &text)
{
#ifdef Q_OS_WIN
    const HANDLE h = handleOf(stream);
    if (!h)
        return false;
    DWORD mode = 0;
    if (GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode)) {
        // A console shows the characters themselves, in any code page.
        const std::wstring wide = text.toStdWString();
        DWORD written = 0;
        return WriteConsoleW(h, wide.data(), DWORD(wide.size()), &written, nullptr) != 0;
    }
    QByteArray bytes = text.toUtf8();
    if (GetFileType(h) == FILE_TYPE_DISK) {
        // A file that starts here is marked as UTF-8 for Notepad; one that
        // is appended to (2>>) keeps what it is.
        LARGE_INTEGER size{};
        LARGE_INTEGER at{};
        if (GetFileSizeEx(h, &size) && size.QuadPart == 0
            && SetFilePointerEx(h, LARGE_INTEGER{}, &at, FILE_CURRENT) && at.QuadPart == 0)
            bytes.prepend("\xEF\xBB\xBF");
    }
    return writeAll(h, bytes);
#else
    std::FILE *file = stream == Stream::Out ? stdout : stderr;
    std::fputs(text.toUtf8().constData(), file);
    std::fflush(file);
    return true;
#endif
}

bool showBox(const QString &title, const QString &text, bool error)
{
#ifdef Q_OS_WIN
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text.utf16()),
                reinterpret_cast<const wchar_t *>(title.utf16()),
                MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : MB_ICONINFORMATION));
    return true;
#else
    Q_UNUSED(title);
    Q_UNUSED(text);
    Q_UNUSED(error);
    return false;
#endif
}

} // namespace StandardOutput
