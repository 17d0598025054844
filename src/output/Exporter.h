#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace layers {
class Layer;
}

class QPrinter;
class S3Lean;
struct S3Config;

// Rendering, encoding, naming, saving, printing, copying and uploading of the current image.
// One header; the sources are split by concern, as marked below (ExporterS3.cpp: the S3 road).
class Exporter {
public:
    // The outcome of an upload, on the main thread: a non-empty link and an empty error on
    // success, an empty link and a message on failure. isLink is false when the upload worked but
    // gives nothing to share: the link slot then holds a message for the user, not a URL.
    using UploadCallback = std::function<void(const QString& link, const QString& error, bool isLink)>;
    // The connection test's one line: (success, message), on the main thread.
    using TestCallback = std::function<void(bool success, const QString& message)>;

    // --- render (ExporterRender.cpp) ---
    // The working image with its annotations and, unless ignoreBg, the backdrop, drawn by the
    // canvas's own layer painter (the editor-only layers are not part of the trees it draws).
    // Main thread. None, with an error line, when there is no image or the picture cannot be
    // made: a render never hands back a picture that silently lacks its annotations or backdrop.
    // A layer left out (an annotation's own) is not drawn.
    static std::optional<QImage> compileImage(bool ignoreBg, layers::Layer* leftOut = nullptr);
    // The size of the render: the image grown by the backdrop and canvas paddings (whole pixels).
    static QSize outputSize(QSize image, double padBL, double padBR, double padBT, double padBB, double padCL,
                            double padCR, double padCT, double padCB);
    // The usage event of a render slower than 40 ms.
    static void reportCompileTime();
    // The image scaled to width × height (a height below 1 keeps the aspect ratio); pixel-sharp
    // for whole-number enlargements, smooth otherwise. The input itself when it cannot be scaled.
    static QImage resize(const QImage& image, int width, int height);
    // Whether scaling by the factor keeps pixels sharp (a whole-number enlargement).
    static bool sharpScale(double factor);
    // The resolution encoded pictures declare: 72 dpi times the device-pixel ratio when both sides
    // divide evenly by it (a picture of a Retina-like display is 144 dpi), else 72.
    static double dotsPerInch(QSize pixels, double dpr);

    // --- saving (ExporterSave.cpp) ---
    // What a save needs of the editor, read on the main thread, so that the encoding and writing
    // on a work queue never touch the editor's state.
    struct SaveContext {
        double dpr = 1;
        QString format = QStringLiteral("Auto"); // "saveFormat"
        bool downscale = false;                  // "downscaleOnSave"
        double outerRadius = 0, innerRadius = 0; // the backdrop's, in pixels
        double padBackdropX = 0, padBackdropY = 0; // the backdrop paddings left + right, top + bottom
        // What a JPEG shows where the picture is clear: white, and inside the canvas (canvasPart,
        // in fractions of the picture's width and height from its top left) the backdrop's
        // canvas colour when it has one. Outside the canvas lie the backdrop's rounded corners,
        // which take white whatever the colour of the image's edge.
        QColor matte = Qt::white;
        std::optional<QColor> canvasMatte;
        QRectF canvasPart;
        static SaveContext current();
    };
    // Whether any pixel of the picture is less than fully opaque.
    static bool hasTransparency(const QImage& image);
    // The picture drawn over the colour (the picture itself when it is opaque throughout).
    static QImage flattened(const QImage& image, const QColor& matte);
    // The same over the context's colours: white, the canvas colour inside the canvas.
    static QImage flattened(const QImage& image, const SaveContext& context);
    // A folder save as taken on the main thread: the render, its name and the flags.
    struct FolderSave {
        QImage image;
        QString name;
        bool overwrite = false;
        bool hadAutoName = false;
        SaveContext context;
    };
    // The main-thread half of a folder save: renders, names and reads the settings; none (with
    // its error line) when there is nothing to save.
    static std::optional<FolderSave> prepareFolderSave();
    // The work-queue half: halves when asked, chooses the format, writes; the written path or none.
    static std::optional<QString> writeFolderSave(const FolderSave& save, const QString& folder);
    // Both halves, hopping to the main thread for the first when called from another; updates
    // "autoName" of the capture metadata after a first save.
    static std::optional<QString> saveToFolder(const QString& folder);
    // Chooses PNG or JPEG, finds a free name (name, name-2, name-3, …), writes the file whole under
    // a temporary name and only then gives it its own name, marked as a screen capture. Never
    // replaces a file unless overwrite is set. The written path, or none with lastSaveError set.
    static std::optional<QString> saveImgToFolder(const QImage& image, const QString& name, const QString& folder,
                                                  bool overwrite, const SaveContext& context = SaveContext::current());
    // Whether a picture of that height and width may be saved as JPEG under the context's backdrop.
    static bool jpegAllowed(QSize image, const SaveContext& context);
    // Whether the JPEG replaces the PNG in the automatic choice (sizes in bytes; a failed encoding
    // is 0 and never wins).
    static bool jpegWins(qint64 pngBytes, qint64 jpegBytes);
    // The smallest PNG that the JPEG of that size wins against; none when it wins against none.
    static std::optional<qint64> smallestPngLosingTo(qint64 jpegBytes);
    // How far above that size the PNG's estimate must be for the JPEG to be kept without the PNG
    // made whole: beyond the largest overestimate measured on screens, photographs, grainy
    // backdrops and their mixes (+11 %).
    static constexpr double kPngEstimateMargin = 1.15;
    // The two-frame GIF (frames stretched to the larger of both sizes) under the template's name.
    static std::optional<QString> saveGIFToFolder(const QImage& img1, const QImage& img2, double delay,
                                                  const QString& folder);
    // The modal Save panel in the folder (none: the panel's choice) with the proposed name; the
    // chosen path or none.
    static std::optional<QString> askSaveURL(const std::optional<QString>& directory, const QString& fileName);
    // Renders and writes to a path chosen in the panel: PNG for ".png", JPEG (0.85) otherwise.
    static std::optional<QString> saveToFileAs(const QString& path);
    // The mark of a screen capture: "user.com.apple.metadata:kMDItemIsScreenCapture" holding the
    // binary property list of the boolean true.
    static QByteArray screenCaptureAttribute();
    static const QString& screenCaptureAttributeName();
    static bool writeScreenCaptureAttribute(const QString& path);
    // The text of the last save failure (empty after a save that met none).
    static QString lastSaveError();
    // Writes data to path whole, under a temporary name in the same folder first; replaces an
    // existing file only when overwrite is set (else fails with EEXIST in *errnum). The file carries
    // the screen-capture mark when mark is set.
    static bool writeFileAtomically(const QByteArray& data, const QString& path, bool overwrite, bool mark,
                                    QString* error, int* errnum = nullptr);

    // --- file names (ExporterNames.cpp) ---
    static const QString& defaultTemplate();
    // A file name without extension from the template (none or empty: the setting
    // "fileNameTemplate"), the capture date (now when none) and the captured application's name.
    static QString fileName(const std::optional<QString>& templ = std::nullopt);
    static QString fileName(const QString& templ, const QDateTime& date, const QString& app);
    // The token letters the current template uses ("Ymdt" for the default).
    static QString templateMacros();
    // The four-letter quarter-second and the three-character two-second codes of a time of day.
    static QString quarterSecondCode(int secondsOfDay, int milliseconds);
    static QString twoSecondCode(int secondsOfDay);
    // Trims a base name so that it and the tail (suffix and extension) fit in 255 bytes.
    static QString fitName(const QString& base, const QString& tail);

    // --- clipboard (ExporterClipboard.cpp) ---
    // The image as PNG data whose resolution says how many pixels make a point (the view-port's
    // device-pixel ratio when the sides divide evenly, else one); empty when it cannot be encoded.
    static QByteArray pngData(const QImage& image);
    // Encodes off the main thread, then on the main thread replaces the clipboard with the PNG and
    // runs the completion (with whether it was copied). A picture that gives no PNG leaves the
    // clipboard as it was.
    static void copyToClipboard(const QImage& image, std::function<void(bool copied)> completion = {});

    // --- printing (ExporterPrint.cpp) ---
    // Prints the picture on one page, fitted and centred: asks for the printer with the print
    // dialog, then prints. False when nothing was printed.
    static bool print(const QImage& image);
    // Sets up the printer for the picture (orientation by its shape or "printOrientation", no
    // margins) and draws it.
    static bool printTo(QPrinter& printer, const QImage& image, bool orientationSet = false);
    static void orientPrinter(QPrinter& printer, QSize image);
    // Points per pixel that fit a picture on a page's imageable area in both directions.
    static double printScale(QSizeF imageable, QSize image);
    // What asks for the printer (the print dialog); tests answer with a PDF printer.
    using PrintDialog = std::function<bool(QPrinter& printer)>;
    static void setPrintDialog(PrintDialog dialog);

    // --- temporary capture files (ExporterTemp.cpp) ---
    // Deletes from the folder (by default the temporary capture folder) every file made more than a
    // day ago; a folder that does not exist is left alone, failures only write an error line.
    static void cleanupTempFolder(const std::optional<QString>& folder = std::nullopt);

    // --- own-service upload (ExporterUpload.cpp) ---
    // Encoded image data under a size limit, with the suffix its file name ends in (".png",
    // ".jpeg", "p.png", "p.jpeg"; "p" when the picture holds one pixel per point) and its size in
    // MB of 1,048,576 bytes. No data, an empty suffix and 0 on failure.
    struct ImagePayload {
        std::optional<QByteArray> data;
        QString suffix;
        double sizeMB = 0;
        bool jpeg = false;
        QString mimeType() const { return jpeg ? QStringLiteral("image/jpeg") : QStringLiteral("image/png"); }
    };
    // PNG or JPEG bytes with the resolution dpi (when given) and the JPEG quality (when given).
    static std::optional<QByteArray> encodeImage(const QImage& image, bool png, std::optional<double> dpi,
                                                 std::optional<double> quality);
    // Tries a full-size PNG, a full-size JPEG (0.85) and, at a device-pixel ratio of 2 or more, the
    // same two at half size, and takes the first that is at most limitMB.
    static ImagePayload getImgDataBelow(const QImage& image, double limitMB);
    // The same with the ratio given and the encoder chosen (tests).
    using Encoder = std::function<std::optional<QByteArray>(const QImage& image, bool png, std::optional<double> dpi,
                                                            std::optional<double> quality)>;
    static ImagePayload getImgDataBelow(const QImage& image, double limitMB, double dpr, const Encoder& encoder);
    // The own-service outcome: (link, error), on the main thread.
    using LinkCallback = std::function<void(const QString& link, const QString& error)>;
    // Renders, encodes under 2 MB and posts the picture with the token to the own service (or to
    // "uploadEndpoint"). The two early failures answer before it returns; every other outcome
    // arrives later on the main thread.
    static void uploadImage(const QString& token, LinkCallback callback);
    // Where the own-service upload goes: "uploadEndpoint" when set, else the service's address.
    static QString uploadAddress(bool* builtIn);
    // The multipart parts of the own-service upload, in order ("uid" and "vc" only for the
    // built-in address); the closing line is not part of it.
    static QByteArray uploadBody(const QString& fileName, const ImagePayload& payload, const QString& token,
                                 bool builtIn);
    // Reads the service's reply (its body and HTTP status) into (link, error) and hands it to the
    // callback on the main queue.
    static void handleUploadResponse(const std::optional<QByteArray>& data, const std::optional<QString>& error,
                                     int status, LinkCallback callback);
    // The (link, error) a reply body means; a failure the body does not explain names the
    // status when it is not a success.
    static std::pair<QString, QString> readUploadReply(const QByteArray& data, int status = 200);

    // --- companion hand-off (ExporterBrax.cpp) ---
    // Writes the rendered picture into the shared folder of the companion and opens the sealed
    // "brax://upload=" link naming it. False, with a notice, when the hand-off could not be made.
    static bool braxImage();
    // The folder shared with the companion (created when missing); empty with the reason in error.
    static QString braxFolder(QString* error = nullptr);
    // The link that hands the file name (not its path) to the companion, sealed with the companion
    // key at the given time; none when it cannot be sealed.
    static std::optional<QString> braxLink(const QString& fileName, double unixSeconds, const QString& key);

    // --- S3 ---
    // Uploads data under a path of the configured bucket and reports the share link. An object
    // already stored under the path is never replaced: the upload takes the next free name, the
    // number going before the path's ending (suffix; empty: its extension), as "-2", "-3", ….
    static void uploadS3(const QByteArray& data, const QString& path, const S3Config& config, UploadCallback callback,
                         const QString& suffix = {});
    // The path with its number (1: the path itself) before the ending.
    static QString s3NumberedPath(const QString& path, const QString& suffix, int n);
    // The object path: the prefix without leading and trailing "/", "/", the name.
    static QString s3ObjectPath(const QString& prefix, const QString& name);
    // The connection test object's key: "test_" and eight characters of a new UUID, ".txt".
    static QString s3TestKey(const QString& prefix);
    // Uploads and deletes a small text object with the configured values.
    static void runS3ConnectionTest(const S3Config& config, TestCallback callback);

    static void s3UploadCompleted(bool success, const QString& message, int code, const QString& sharingMode,
                                  std::shared_ptr<S3Lean> client, const QString& bucket, const QString& key,
                                  qint64 expiration, const QString& publicURL, UploadCallback callback);
    static void testS3Connection(std::shared_ptr<S3Lean> client, const QByteArray& data, const QString& bucket,
                                 const QString& key, TestCallback callback);
    static void testS3UploadCompleted(bool success, const QString& message, int code, std::shared_ptr<S3Lean> client,
                                      const QString& bucket, const QString& key, TestCallback callback);
    static void reportS3Test(bool success, const QString& message, int code, TestCallback callback);
};
