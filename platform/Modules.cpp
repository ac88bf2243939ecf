#include "Modules.h"

#include "SysUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

QFunctionPointer ModuleFunction(const char* module, const char* symbol)
{
    // Beside the program first, as an installed program has them; then where this build put them.
    QStringList folders{QCoreApplication::applicationDirPath() + QStringLiteral("/modules"),
                        QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/brindle")};
#ifdef BRINDLE_MODULE_DIR
    folders << QStringLiteral(BRINDLE_MODULE_DIR);
#endif
    QString reason;
    for (const QString& folder : folders) {
        QLibrary library(QDir(folder).filePath(QString::fromLatin1(module)));
        // Loaded for good: what it creates lives as long as the program.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        if (!library.load()) {
            if (reason.isEmpty()) reason = library.errorString();
            continue;
        }
        if (QFunctionPointer f = library.resolve(symbol)) return f;
        reason = library.errorString();
    }
    throw Exception(
        QStringLiteral("The %1 module cannot be loaded: %2").arg(QString::fromLatin1(module), reason));
}
