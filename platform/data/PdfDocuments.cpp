#include "data/PdfDocuments.h"

#include "Paths.h"
#include "SysUtils.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr int MaxStemLength = 100;
constexpr int DigestDigits = 8;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

bool isBase64(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool keptInName(QChar c)
{
    return (c.isLetterOrNumber() && !c.isSurrogate()) || c == QLatin1Char(' ') || c == QLatin1Char('.') ||
           c == QLatin1Char('-') || c == QLatin1Char('_');
}

// "-" and 8 lower-case hexadecimal digits at the end: what a digest suffix looks like.
bool endsLikeDigest(const QString& stem)
{
    if (stem.size() < DigestDigits + 1 || stem.at(stem.size() - DigestDigits - 1) != QLatin1Char('-'))
        return false;
    for (int i = stem.size() - DigestDigits; i < stem.size(); ++i) {
        const QChar c = stem.at(i);
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}
} // namespace

bool DecodePdfReply(QByteArray reply, QByteArray& pdf, QString& error)
{
    pdf.clear();
    qsizetype start = 0;
    while (start < reply.size() && isBlank(reply.at(start)))
        ++start;
    if (start == reply.size()) {
        error = QStringLiteral("The server sent an empty document.");
        return false;
    }
    if (reply.mid(start, 5) == "%PDF-") {
        pdf = start == 0 ? std::move(reply) : reply.mid(start);
        return true;
    }
    const QString notBase64 = QStringLiteral("The server's reply is neither Base64 text nor a PDF document.");
    // The text is gathered and decoded where it stands: a document of hundreds of megabytes is not
    // copied once for its text and again for its bytes.
    char* text = reply.data();
    qsizetype length = 0;
    int padding = 0;
    for (qsizetype i = start; i < reply.size(); ++i) {
        const char c = text[i];
        if (isBlank(c)) continue;
        if (c == '=') {
            ++padding;
        } else if (!isBase64(c) || padding > 0) {
            error = notBase64;
            return false;
        }
        text[length++] = c;
    }
    if (padding > 2 || length % 4 != 0) {
        error = notBase64;
        return false;
    }
    reply.truncate(length);
    auto decoded = QByteArray::fromBase64Encoding(std::move(reply), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        error = notBase64;
        return false;
    }
    if (!decoded.decoded.startsWith("%PDF-")) {
        error = QStringLiteral("The document the server sent is not a PDF file.");
        return false;
    }
    pdf = std::move(decoded.decoded);
    return true;
}

QString PdfFileName(const QString& description)
{
    QString stem;
    stem.reserve(description.size());
    for (const QChar c : description)
        stem += keptInName(c) ? c : QLatin1Char('_');
    stem.truncate(MaxStemLength);
    // A leading dot would hide the file; dots and blanks at the end trouble other systems.
    const auto edge = [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' '); };
    while (!stem.isEmpty() && edge(stem.front()))
        stem.remove(0, 1);
    while (!stem.isEmpty() && edge(stem.back()))
        stem.chop(1);
    if (stem.isEmpty()) stem = QStringLiteral("document");
    // Told apart by a digest of what they were: a description kept as it is cannot end like one.
    if (stem != description || endsLikeDigest(stem)) {
        const QByteArray digest = QCryptographicHash::hash(description.toUtf8(), QCryptographicHash::Sha256);
        stem += QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(DigestDigits));
    }
    return stem + QStringLiteral(".pdf");
}

bool IsPdfCacheName(const QString& name)
{
    if (!name.endsWith(QLatin1String(".pdf"))) return false;
    const QString stem = name.chopped(4);
    if (stem.isEmpty() || stem.size() > MaxStemLength + 1 + DigestDigits) return false;
    if (stem.front() == QLatin1Char('.') || stem.front() == QLatin1Char(' ')) return false;
    for (const QChar c : stem)
        if (!keptInName(c)) return false;
    return true;
}

void CleanPdfCache(const QString& folder, const QString& keep, qint64 incomingBytes, const QDateTime& now,
                   qint64 maxAgeSecs, qint64 maxBytes)
{
    // Plain files only: a link or a folder of that name is not one the cache wrote.
    QFileInfoList documents;
    for (const QFileInfo& file :
         QDir(folder).entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed))
        if (file.fileName() != keep && IsPdfCacheName(file.fileName())) documents << file;
    qint64 total = 0;
    QFileInfoList kept;
    for (const QFileInfo& file : documents) {
        if (file.lastModified().secsTo(now) > maxAgeSecs && QFile::remove(file.filePath())) continue;
        kept << file;
        total += file.size();
    }
    // Oldest first, as QDir::Time | QDir::Reversed lists them.
    for (const QFileInfo& file : kept) {
        if (total + incomingBytes <= maxBytes) break;
        if (QFile::remove(file.filePath())) total -= file.size();
    }
}

QString StorePdfInCache(const QString& description, const QByteArray& pdf)
{
    const QString folder = GetCachePath();
    // The folder is the application's own: one an older version left open to others is closed.
    if (!MakeOwnerOnlyPath(folder) || !RestrictToOwner(folder))
        throw EFileError(
            QStringLiteral("Cannot prepare the document folder %1").arg(QDir::toNativeSeparators(folder)));
    const QString name = PdfFileName(description);
    CleanPdfCache(folder, name, pdf.size(), QDateTime::currentDateTimeUtc());
    const QString target = QDir(folder).filePath(name);
    QString error;
    if (!WriteOwnerOnlyFile(target, pdf, error))
        throw EFileError(QStringLiteral("Cannot write the document %1: %2").arg(target, error));
    return target;
}
