/*
 * Turns pictures into PNG, JPEG and GIF data in memory, and reads the user comment or the
 * animation facts back out of such data. A PNG gets its metadata chunks built here and its pixels
 * packed by pngbands::encode. A JPEG is written by Qt, then an EXIF segment made with libexif is
 * spliced into the finished bytes. A GIF has each frame reduced to palette indexes and streamed
 * through giflib callbacks into a byte array. A failure at any stage gives an empty array or no
 * value, not partial data.
 */
#include "platform/imageio/ImageIO.h"

#include "platform/imageio/PngBands.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QThreadPool>

#include <gif_lib.h>
#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-mem.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace platform::imageio {

namespace {

void setResolution(QImage& image, double dotsPerInch)
{
    // Zero, negative, infinite and NaN resolutions fall back to 72 dpi, which becomes lround(72 /
    // 0.0254) = 2835 dots per metre.
    const double dpi = dotsPerInch > 0 && std::isfinite(dotsPerInch) ? dotsPerInch : 72;
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
}

std::vector<unsigned char> bytesOf(const QByteArray& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

void append(std::vector<unsigned char>& to, const QByteArray& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// What the PNG says besides its pixels, as the usual writers put it: the colour profile, the
// resolution, and the picture's texts (short Latin-1 ones plain, longer ones compressed, others
// as UTF-8).
std::vector<pngbands::Chunk> pngChunks(const QImage& image, double dotsPerInch)
{
    std::vector<pngbands::Chunk> chunks;
    if (image.colorSpace().isValid()) {
        const QByteArray icc = image.colorSpace().iccProfile();
        if (!icc.isEmpty()) {
            // A PNG keyword holds 1 to 79 Latin-1 bytes, hence the cut here and the substitute
            // name when the profile has no description.
            QByteArray name = image.colorSpace().description().toLatin1().left(79);
            if (name.isEmpty())
                name = "ICC profile";
            std::vector<unsigned char> data = bytesOf(name);
            // The first zero ends the name; the second is the compression method, 0 for deflate.
            data.push_back(0);
            data.push_back(0);
            const auto packed = pngbands::compress(reinterpret_cast<const unsigned char*>(icc.constData()), size_t(icc.size()));
            data.insert(data.end(), packed.begin(), packed.end());
            chunks.push_back({"iCCP", std::move(data)});
        }
    }
    const double dpi = dotsPerInch > 0 && std::isfinite(dotsPerInch) ? dotsPerInch : 72;
    const auto perMeter = uint32_t(std::lround(dpi / 0.0254));
    std::vector<unsigned char> phys;
    // Both axes get the same value, high byte first as PNG wants its integers: 2835 is 0x0B13, so
    // each axis is stored as 00 00 0B 13.
    for (int axis = 0; axis < 2; ++axis)
        for (int shift = 24; shift >= 0; shift -= 8)
            phys.push_back(uint8_t(perMeter >> shift));
    phys.push_back(1); // per metre
    chunks.push_back({"pHYs", std::move(phys)});
    for (const QString& key : image.textKeys()) {
        // The cut applies to the stored keyword alone; the value is still looked up by the full
        // key.
        const QByteArray name = key.left(79).toLatin1();
        const QString value = image.text(key);
        if (name.isEmpty())
            continue;
        std::vector<unsigned char> data = bytesOf(name);
        data.push_back(0);
        const QByteArray latin = value.toLatin1();
        // toLatin1() replaces what it cannot represent, so a text that comes back changed has
        // characters outside Latin-1 and must go into an iTXt chunk.
        const bool isLatin = QString::fromLatin1(latin) == value;
        const bool packed = value.size() > 40;
        if (isLatin && !packed) {
            append(data, latin);
            chunks.push_back({"tEXt", std::move(data)});
        } else if (isLatin) {
            // Compression method 0, deflate; unlike iTXt, zTXt has no flag for plain text.
            data.push_back(0);
            const auto z = pngbands::compress(reinterpret_cast<const unsigned char*>(latin.constData()), size_t(latin.size()));
            data.insert(data.end(), z.begin(), z.end());
            chunks.push_back({"zTXt", std::move(data)});
        } else {
            const QByteArray utf8 = value.toUtf8();
            // After the keyword, iTXt wants a compression flag, the method, a zero-ended language
            // tag, a zero-ended translated keyword and then the text. The flag must agree with the
            // branch below, or readers would take deflated bytes for text.
            data.push_back(packed ? 1 : 0);
            data.push_back(0);
            append(data, "UTF-8");
            data.push_back(0);
            append(data, name);
            data.push_back(0);
            if (packed) {
                const auto z = pngbands::compress(reinterpret_cast<const unsigned char*>(utf8.constData()), size_t(utf8.size()));
                data.insert(data.end(), z.begin(), z.end());
            } else {
                append(data, utf8);
            }
            chunks.push_back({"iTXt", std::move(data)});
        }
    }
    return chunks;
}

// Encodes with Qt's writer into memory. A failed write drops the bytes gathered so far, so callers
// need to test only for an empty result.
QByteArray write(const QImage& image, const char* format, int quality)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return data;
}

// The APP1 segment of an EXIF block whose only entry is the user comment (ASCII).
QByteArray exifSegment(const QString& comment)
{
    std::unique_ptr<ExifMem, void (*)(ExifMem*)> mem(exif_mem_new_default(), exif_mem_unref);
    std::unique_ptr<ExifData, void (*)(ExifData*)> exif(exif_data_new_mem(mem.get()), exif_data_unref);
    if (!mem || !exif)
        return {};
    exif_data_set_byte_order(exif.get(), EXIF_BYTE_ORDER_MOTOROLA);
    ExifEntry* entry = exif_entry_new_mem(mem.get());
    if (!entry)
        return {};
    // Characters above U+00FF are lost here. Those up to it survive a round trip, because
    // jpegUserComment decodes the bytes as Latin-1 too.
    const QByteArray text = comment.toLatin1();
    // EXIF user comments start with an eight-byte character code. The comment "ok" therefore makes
    // an entry of 8 + 2 = 10 bytes, and since the undefined format has one-byte components, the
    // component count is 10 as well.
    static const char kCharset[8] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    const size_t size = sizeof kCharset + size_t(text.size());
    // The bytes must come from the allocator the entry was made with, because the entry releases
    // them through it when it is freed.
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(mem.get(), ExifLong(size)));
    if (!entry->data) {
        exif_entry_unref(entry);
        return {};
    }
    std::memcpy(entry->data, kCharset, sizeof kCharset);
    std::memcpy(entry->data + sizeof kCharset, text.constData(), size_t(text.size()));
    entry->size = static_cast<unsigned int>(size);
    entry->components = size;
    entry->format = EXIF_FORMAT_UNDEFINED;
    entry->tag = EXIF_TAG_USER_COMMENT;
    // The directory takes a reference of its own, so ours is dropped right after. Dropping it
    // before the add would destroy the entry.
    exif_content_add_entry(exif->ifd[EXIF_IFD_EXIF], entry);
    exif_entry_unref(entry);

    unsigned char* raw = nullptr;
    unsigned int rawSize = 0;
    exif_data_save_data(exif.get(), &raw, &rawSize);
    // The segment's 16-bit length counts its own two bytes, which leaves 65535 - 2 = 65533 for the
    // block. A longer comment fails here instead of wrapping the length.
    if (!raw || rawSize == 0 || rawSize > 65533) {
        exif_mem_free(mem.get(), raw);
        return {};
    }
    QByteArray segment;
    segment.append(char(0xFF)).append(char(0xE1));
    // The marker is not counted, the length field is: a block of 1000 bytes gives 1002, written as
    // 03 EA.
    const unsigned length = rawSize + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(reinterpret_cast<const char*>(raw), qsizetype(rawSize));
    exif_mem_free(mem.get(), raw);
    return segment;
}

// Puts a segment after the start marker and, when there is one, the JFIF segment that must
// come first.
QByteArray insertSegment(const QByteArray& jpeg, const QByteArray& segment)
{
    // Data that does not begin with the FF D8 start marker is refused, as there would be no valid
    // place for the segment.
    if (jpeg.size() < 4 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8)
        return {};
    qsizetype at = 2;
    if (jpeg.size() >= 6 && uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0) {
        // The length covers itself and the payload but not the marker. A usual JFIF segment of
        // length 16 ends at 2 + 2 + 16 = 20, and the new segment goes there. A length reaching
        // past the data is refused.
        const qsizetype length = (qsizetype(uchar(jpeg[4])) << 8) | uchar(jpeg[5]);
        if (2 + 2 + length > jpeg.size())
            return {};
        at = 2 + 2 + length;
    }
    QByteArray out = jpeg.left(at);
    out.append(segment);
    out.append(jpeg.mid(at));
    return out;
}

// The output callback of giflib: UserData is the array given to EGifOpen. giflib compares the
// returned count with the one it asked for, so the full length reports success.
int gifWrite(GifFileType* gif, const GifByteType* bytes, int length)
{
    static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(bytes), length);
    return length;
}

// The read position in GIF data held by the caller. The data is borrowed and must outlive the
// giflib handle that reads through it.
struct GifReadSource {
    const QByteArray* data;
    qsizetype at = 0;
};

// Copies what is left when less than the requested length remains, and gives 0 at the end; giflib
// takes a short count as a read error, so truncated data fails cleanly.
int gifRead(GifFileType* gif, GifByteType* bytes, int length)
{
    auto* src = static_cast<GifReadSource*>(gif->UserData);
    const qsizetype n = std::min<qsizetype>(length, src->data->size() - src->at);
    if (n <= 0)
        return 0;
    std::memcpy(bytes, src->data->constData() + src->at, size_t(n));
    src->at += n;
    return int(n);
}

// A frame of at most 255 colours keeps them exactly (index 255 stays for transparency).
bool exactPalette(const QImage& img, std::vector<GifByteType>& indexes, std::vector<GifColorType>& palette)
{
    // Maps each colour to its palette index in order of first appearance. The caller must have
    // sized indexes to the pixel count and palette to 256, as both are written by position.
    std::map<QRgb, GifByteType> seen;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (qAlpha(row[x]) < 128) {
                indexes[size_t(y) * size_t(img.width()) + size_t(x)] = 255;
                continue;
            }
            // Alpha is dropped, so pixels differing only in an alpha of 128 or more share one
            // entry.
            const QRgb rgb = row[x] & 0xffffff;
            auto it = seen.find(rgb);
            if (it == seen.end()) {
                // Indexes 0 to 254 are taken by now, so a 256th distinct colour ends the attempt.
                // The partly filled indexes and palette are then overwritten by the general
                // quantiser.
                if (seen.size() == 255)
                    return false;
                const GifByteType index = GifByteType(seen.size());
                palette[index] = GifColorType{GifByteType(qRed(rgb)), GifByteType(qGreen(rgb)), GifByteType(qBlue(rgb))};
                it = seen.emplace(rgb, index).first;
            }
            indexes[size_t(y) * size_t(img.width()) + size_t(x)] = it->second;
        }
    }
    return true;
}

// One frame as palette indexes: at most 255 colours, index 255 for pixels more than half
// transparent. False when it cannot be quantised.
bool quantise(const QImage& frame, std::vector<GifByteType>& indexes, std::vector<GifColorType>& palette,
              bool& transparent)
{
    // Straight alpha is needed: premultiplied colours would come out darkened in the palette,
    // which cannot hold partial transparency.
    const QImage img = frame.convertToFormat(QImage::Format_ARGB32);
    const size_t count = size_t(img.width()) * size_t(img.height());
    std::vector<GifByteType> r(count), g(count), b(count);
    // Settled over the whole frame before the palette is chosen, so it holds on both return paths.
    transparent = false;
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const size_t i = size_t(y) * size_t(img.width()) + size_t(x);
            r[i] = GifByteType(qRed(row[x]));
            g[i] = GifByteType(qGreen(row[x]));
            b[i] = GifByteType(qBlue(row[x]));
            transparent = transparent || qAlpha(row[x]) < 128;
        }
    }
    indexes.assign(count, 0);
    palette.assign(256, GifColorType{0, 0, 0});
    if (exactPalette(img, indexes, palette))
        return true;
    // One entry fewer than the palette has, so that no colour is given index 255.
    int colours = 255;
    if (GifQuantizeBuffer(unsigned(img.width()), unsigned(img.height()), &colours, r.data(), g.data(), b.data(),
                          indexes.data(), palette.data()) == GIF_ERROR)
        return false;
    // The quantiser sees colours without alpha and has given the clear pixels ordinary indexes.
    // They must be moved to 255 afterwards, or they would show as opaque.
    if (transparent) {
        for (int y = 0; y < img.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(row[x]) < 128)
                    indexes[size_t(y) * size_t(img.width()) + size_t(x)] = 255;
        }
    }
    return true;
}

} // namespace

QByteArray encodePng(const QImage& image, double dotsPerInch)
{
    return encodePng(image, dotsPerInch, nullptr);
}

QByteArray encodePng(const QImage& image, double dotsPerInch, const std::shared_ptr<pngbands::Watch>& watch)
{
    if (image.isNull())
        return {};
    // The encoder reads 32-bit words: premultiplied, straight or opaque.
    const QImage::Format f = image.format();
    const bool words = f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32 || f == QImage::Format_RGB32;
    const QImage pixels = words ? image : image.convertToFormat(QImage::Format_ARGB32);
    if (pixels.isNull())
        return {};
    pngbands::Options options;
    options.level = 6;
    options.adaptiveFilters = true;
    // Tells the encoder to take colours as they are; premultiplied ones it divides by alpha first.
    options.straightAlpha = pixels.format() == QImage::Format_ARGB32;
    options.chunks = pngChunks(image, dotsPerInch);
    // Set even without a watch, because it decides how the rows are split into bands, and both
    // overloads must give the same bytes. A 4000 x 3000 picture gives 12000000 / 65536 = 183
    // bands.
    options.sampleFirst = true;
    options.watch = watch;
    // tryStart() refuses when the pool has no free thread, and the encoder then stops asking and
    // does the rest on this thread. It thus cannot wait for a pool slot that never comes.
    options.startHelper = [](std::function<void()> work) { return QThreadPool::globalInstance()->tryStart(std::move(work)); };
    // The stride is passed in 32-bit words, not bytes. A failed or stopped encode returns an empty
    // vector, which becomes an empty array.
    const std::vector<unsigned char> png = pngbands::encode(reinterpret_cast<const uint32_t*>(pixels.constBits()),
                                                            pixels.width(), pixels.height(),
                                                            size_t(pixels.bytesPerLine() / 4), options);
    return QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
}

QImage rgb32View(const QImage& image)
{
    const QImage::Format f = image.format();
    if (image.isNull()
        || (f != QImage::Format_ARGB32_Premultiplied && f != QImage::Format_ARGB32 && f != QImage::Format_RGB32))
        return {};
    // Never written through: the view is only read.
    QImage view(const_cast<uchar*>(image.constBits()), image.width(), image.height(), image.bytesPerLine(),
                QImage::Format_RGB32);
    // An image built over existing memory starts without metadata, so what a writer may store is
    // copied by hand.
    view.setColorSpace(image.colorSpace());
    view.setDevicePixelRatio(image.devicePixelRatio());
    view.setDotsPerMeterX(image.dotsPerMeterX());
    view.setDotsPerMeterY(image.dotsPerMeterY());
    for (const QString& key : image.textKeys())
        view.setText(key, image.text(key));
    return view;
}

QByteArray encodeJpeg(const QImage& image, double quality, double dotsPerInch, const QString& userComment)
{
    if (image.isNull() || image.width() > kJpegMaxSide || image.height() > kJpegMaxSide)
        return {};
    // An opaque picture of 32-bit words is read in place, as the words it holds.
    const QImage::Format f = image.format();
    const bool words = f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32;
    // At full alpha, premultiplied and straight colours are equal, so such words can be read as
    // RGB32 unchanged. RGB32 itself skips the scan, and a picture with any pixel below full alpha
    // is converted.
    QImage out = f == QImage::Format_RGB32
            || (words && pngbands::allOpaque(reinterpret_cast<const uint32_t*>(image.constBits()), image.width(),
                                             image.height(), size_t(image.bytesPerLine() / 4)))
        ? rgb32View(image)
        : image.convertToFormat(QImage::Format_RGB32);
    if (out.isNull())
        return {};
    // Changes the header of the view or of the converted copy, leaving the caller's image as it
    // was.
    setResolution(out, dotsPerInch);
    // A quality of 0.85 gives 85 and 1.7 gives 100. Negative values become 0, as Qt would take -1
    // for its default quality.
    const int q = std::clamp(int(std::lround(quality * 100)), 0, 100);
    QByteArray data = write(out, "jpeg", q);
    if (data.isEmpty() || userComment.isEmpty())
        return data;
    const QByteArray segment = exifSegment(userComment);
    // A comment that was asked for but does not fit fails the whole encode, so the caller never
    // gets a JPEG silently lacking it.
    if (segment.isEmpty())
        return {};
    return insertSegment(data, segment);
}

QByteArray encodeGif(const std::vector<QImage>& frames, double delaySeconds)
{
    if (frames.empty() || frames.front().isNull())
        return {};
    const QSize size = frames.front().size();
    // GIF stores width and height in 16 bits.
    if (size.width() > 65535 || size.height() > 65535)
        return {};
    for (const QImage& f : frames)
        if (f.size() != size)
            return {};
    QByteArray data;
    int error = 0;
    // The handle keeps the address of data and writes to it until it is closed.
    GifFileType* gif = EGifOpen(&data, gifWrite, &error);
    if (!gif)
        return {};
    bool ok = true;
    // Extension blocks need the 89a version, and the version is written together with the screen
    // descriptor, so it must be chosen before that.
    EGifSetGifVersion(gif, true);
    ok = ok && EGifPutScreenDesc(gif, size.width(), size.height(), 8, 0, nullptr) == GIF_OK;
    // The application block that makes viewers loop: "NETSCAPE2.0", sub-block 1, count 0 (endless).
    static const GifByteType kLoopApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopForever[] = {1, 0, 0};
    ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK
         && EGifPutExtensionBlock(gif, sizeof kLoopApp, kLoopApp) == GIF_OK
         && EGifPutExtensionBlock(gif, sizeof kLoopForever, kLoopForever) == GIF_OK
         && EGifPutExtensionTrailer(gif) == GIF_OK;
    // Delays are 16-bit hundredths of a second: 0.04 s gives 4, and 0.125 s gives 12.5, rounded to
    // 13 below. A delay that is not finite becomes 0.
    const double centis = std::isfinite(delaySeconds) ? std::clamp(delaySeconds * 100, 0.0, 65535.0) : 0;
    for (size_t i = 0; ok && i < frames.size(); ++i) {
        std::vector<GifByteType> indexes;
        std::vector<GifColorType> palette;
        bool transparent = false;
        if (!quantise(frames[i], indexes, palette, transparent)) {
            ok = false;
            break;
        }
        GraphicsControlBlock gcb{};
        // Clears each frame before the next is drawn; otherwise the old frame would show through
        // the transparent pixels of the new one.
        gcb.DisposalMode = DISPOSE_BACKGROUND;
        gcb.UserInputFlag = false;
        gcb.DelayTime = int(std::lround(centis));
        gcb.TransparentColor = transparent ? 255 : NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        const size_t extLength = EGifGCBToExtension(&gcb, ext);
        // A graphics control block applies to the image that follows it, so it goes before the
        // image descriptor.
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(extLength), ext) == GIF_OK;
        // giflib accepts only power-of-two map sizes, hence all 256 entries even for a frame of
        // few colours.
        ColorMapObject* map = ok ? GifMakeMapObject(256, palette.data()) : nullptr;
        ok = ok && map && EGifPutImageDesc(gif, 0, 0, size.width(), size.height(), false, map) == GIF_OK;
        for (int y = 0; ok && y < size.height(); ++y)
            ok = EGifPutLine(gif, indexes.data() + size_t(y) * size_t(size.width()), size.width()) == GIF_OK;
        // giflib copies the map for the image, so this one is freed here whether or not the frame
        // was written.
        if (map)
            GifFreeMapObject(map);
    }
    // Closing frees the handle and must happen after a failure too. It also writes the end marker,
    // so an error here means an incomplete file.
    if (EGifCloseFile(gif, &error) != GIF_OK)
        ok = false;
    return ok ? data : QByteArray();
}

std::optional<QString> jpegUserComment(const QByteArray& jpeg)
{
    std::unique_ptr<ExifData, void (*)(ExifData*)> exif(
        exif_data_new_from_data(reinterpret_cast<const unsigned char*>(jpeg.constData()), unsigned(jpeg.size())),
        exif_data_unref);
    if (!exif)
        return std::nullopt;
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_USER_COMMENT);
    // An entry shorter than the eight-byte character code counts as no comment; one of exactly
    // eight bytes is an empty comment.
    if (!entry || !entry->data || entry->size < 8)
        return std::nullopt;
    QByteArray text(reinterpret_cast<const char*>(entry->data) + 8, qsizetype(entry->size) - 8);
    // Zeros and spaces at the end are taken as padding, so a comment written with trailing spaces
    // comes back without them.
    while (!text.isEmpty() && (text.endsWith('\0') || text.endsWith(' ')))
        text.chop(1);
    return QString::fromLatin1(text);
}

std::optional<GifInfo> readGif(const QByteArray& data, QString* error)
{
    GifReadSource source{&data};
    int code = 0;
    GifFileType* gif = DGifOpen(&source, gifRead, &code);
    if (!gif) {
        if (error)
            *error = QString::fromLatin1(GifErrorString(code));
        return std::nullopt;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // The error code lives in the handle and has to be read before the handle is closed.
        if (error)
            *error = QString::fromLatin1(GifErrorString(gif->Error));
        DGifCloseFile(gif, &code);
        return std::nullopt;
    }
    GifInfo info;
    info.screen = QSize(gif->SWidth, gif->SHeight);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        info.frames.emplace_back(image.ImageDesc.Width, image.ImageDesc.Height);
        GraphicsControlBlock gcb{};
        // A frame without a graphics control block gets 0, which keeps delays as long as frames.
        info.delays.push_back(DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK ? gcb.DelayTime : 0);
        // The loop count sits in the block after the application name, so neighbours are examined
        // in pairs; stopping one short keeps the second in range.
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& app = image.ExtensionBlocks[e];
            const ExtensionBlock& sub = image.ExtensionBlocks[e + 1];
            // The count is low byte first: 1, 0, 0 gives 0, and 1, 5, 1 gives 5 + 256 = 261. A
            // later loop block replaces an earlier one.
            if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11
                && std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && sub.ByteCount >= 3 && sub.Bytes[0] == 1)
                info.loopCount = sub.Bytes[1] | (sub.Bytes[2] << 8);
        }
    }
    DGifCloseFile(gif, &code);
    return info;
}

} // namespace platform::imageio
