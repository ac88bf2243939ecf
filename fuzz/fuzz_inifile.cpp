// Any bytes as the settings file: the reader never fails, and what it read, written out and read
// again, is the same file.
#include "data/IniFiles.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // No such file: the object starts empty and, never written, never saves.
    TIniFile ini(QStringLiteral("/nonexistent/fuzz/Config.ini"));
    ini.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString text = ini.ToText();
    for (const QString& section : ini.Sections()) {
        ini.ReadInteger(section, QStringLiteral("PortNumber"), 0);
        ini.ReadBool(section, QStringLiteral("Testing"), false);
    }
    TIniFile again(QStringLiteral("/nonexistent/fuzz/Config.ini"));
    again.LoadFromBytes(text.toUtf8());
    if (again.ToText() != text) {
        std::fprintf(stderr, "written and read again, the file differs:\n%s\n---\n%s\n", qPrintable(text),
                     qPrintable(again.ToText()));
        std::abort();
    }
    return 0;
}
