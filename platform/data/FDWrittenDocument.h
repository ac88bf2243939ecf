#pragma once
// A written dataset document, held as its text with a gap where each blob's hex digits go; the
// digits are made only as the document is read out. A send streams it into the upload, so a delta
// with photos never needs twice their size in fresh memory, which costs more to map than to write.
#include <QByteArray>
#include <vector>

class TFDWrittenDocument
{
public:
    TFDWrittenDocument() = default;
    // For the writer: the text, and for each blob the point of the text its digits go in before.
    struct TBlob
    {
        qsizetype TextAt;
        QByteArray Bytes;
    };
    TFDWrittenDocument(QByteArray text, std::vector<TBlob> blobs);

    qint64 Size() const { return FSize; }
    // Copies up to max bytes of the document from position at; returns how many, 0 past its end.
    // Safe from any thread: the document never changes and the blobs are its own copies.
    qsizetype Read(qint64 at, char* to, qsizetype max) const;
    // The whole document in one buffer, the digits filled in on the pool's threads when many.
    QByteArray ToByteArray() const;

private:
    struct Gap
    {
        qsizetype TextAt;
        qint64 DocAt; // where its digits start in the document
        QByteArray Bytes;
        qint64 DocEnd() const { return DocAt + 2 * qint64(Bytes.size()); }
    };
    QByteArray FText;
    std::vector<Gap> FGaps;
    qint64 FSize = 0;
};
