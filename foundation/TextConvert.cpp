#include "foundation/TextUtil.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <cstring>

// Codec mapping from the Qt 4 text codecs: the locale codec is
// QStringConverter::System, which Qt 6 takes to be UTF-8 on Linux; the byte-order
// detection of codecForUtfText is QStringConverter::encodingForData with Latin-1 as
// the fallback; named codecs go through QStringEncoder, which knows UTF-8/16/32 and
// Latin-1 itself and the other names through ICU.

namespace Util {

namespace {

constexpr int kRingSize = 16;

// One ring per thread: the device thread converts too, and a shared unguarded
// ring would hand one thread's text to another.
struct ConversionRing
{
    QByteArray Slots[kRingSize];
    int Index = kRingSize - 1;
};

thread_local ConversionRing t_Ring;

QString LocaleCodecName()
{
    return QString::fromLatin1(QStringConverter::nameForEncoding(QStringConverter::Utf8));
}

bool NeedsByteOrderMark(QStringConverter::Encoding encoding)
{
    switch (encoding) {
    case QStringConverter::Utf16:
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE:
    case QStringConverter::Utf32:
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE:
        return true;
    default:
        return false;
    }
}

bool IsKeptByte(unsigned char byte)
{
    return (byte >= 32 && byte <= 126) || byte == '\t' || byte == '\n' || byte == '\r';
}

} // namespace

const char *ToAscii(const QString &text, bool nullWhenEmpty)
{
    if (text.isEmpty())
        return nullWhenEmpty ? nullptr : "";
    ConversionRing &ring = t_Ring;
    ring.Index = (ring.Index + 1) % kRingSize;
    // Overwrite the slot in place: a pointer older than 16 conversions then sees
    // another text rather than freed memory (unless the slot had to grow).
    const QByteArray bytes = text.toLatin1();
    QByteArray &slot = ring.Slots[ring.Index];
    slot.resize(bytes.size());
    memcpy(slot.data(), bytes.constData(), size_t(bytes.size()));
    return slot.constData();
}

QString DecodeText(const QByteArray &bytes, QString *codecName)
{
    // Stateless: an incomplete sequence at the end is an error, not input kept for later.
    QStringDecoder localeDecoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    QString text = localeDecoder.decode(bytes);
    if (!localeDecoder.hasError()) {
        if (codecName)
            *codecName = LocaleCodecName();
        return text;
    }
    const QStringConverter::Encoding encoding =
        QStringConverter::encodingForData(bytes).value_or(QStringConverter::Latin1);
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    text = decoder.decode(bytes);
    if (codecName)
        *codecName = QString::fromLatin1(QStringConverter::nameForEncoding(encoding));
    return text;
}

QByteArray EncodeText(const QString &text, const QString &codecName)
{
    if (!codecName.isEmpty()) {
        const QByteArray name = codecName.toLatin1();
        const std::optional<QStringConverter::Encoding> encoding =
            QStringConverter::encodingForName(name.constData());
        if (encoding && *encoding != QStringConverter::System) {
            const QStringConverter::Flags flags = NeedsByteOrderMark(*encoding)
                                                      ? QStringConverter::Flag::WriteBom
                                                      : QStringConverter::Flag::Default;
            QStringEncoder encoder(*encoding, flags);
            return encoder.encode(text);
        }
        if (!encoding) {
            QStringEncoder encoder(name.constData());
            if (encoder.isValid())
                return encoder.encode(text);
        }
    }
    QStringEncoder localeEncoder(QStringConverter::System);
    if (!localeEncoder.isValid())
        return QByteArray();
    return localeEncoder.encode(text);
}

QString RemoveControlChars(const QString &text)
{
    const QByteArray bytes = text.toLatin1();
    QByteArray kept;
    kept.reserve(bytes.size());
    for (char c : bytes) {
        if (IsKeptByte(static_cast<unsigned char>(c)))
            kept.append(c);
    }
    return QString::fromLatin1(kept);
}

QString ToPlainAscii(const QString &text)
{
    QString plain;
    plain.reserve(text.size());
    for (QChar c : text) {
        if (c.unicode() < 128)
            plain.append(c);
    }
    return plain;
}

QString EscapeBytes(const QByteArray &bytes)
{
    QString text;
    for (char c : bytes) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == 0)
            break;
        if (IsKeptByte(byte)) {
            text.append(QLatin1Char(c));
        } else {
            const char escaped[] = {'\'',
                                    '\\',
                                    char('0' + ((byte >> 6) & 7)),
                                    char('0' + ((byte >> 3) & 7)),
                                    char('0' + (byte & 7)),
                                    '\''};
            text.append(QLatin1String(escaped, sizeof escaped));
        }
    }
    return text;
}

U32 HashString(const QString &text)
{
    U32 hash = 5381;
    const char *bytes = ToAscii(text, true);
    if (!bytes)
        return hash;
    // Bytes enter as signed values (0xE9 adds -23): the name indexes and caches
    // that compare these hashes all compute them this way.
    for (; *bytes; bytes++)
        hash = hash * 33 + U32(I32(static_cast<signed char>(*bytes)));
    return hash;
}

} // namespace Util
