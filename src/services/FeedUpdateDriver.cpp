#include "services/FeedUpdateDriver.h"

#include "services/BoundedHttpGet.h"
#include "services/RequiredUpdateEnvelope.h"
#include "support/Clock.h"
#include "support/UserDefaults.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace quillmark {

namespace {

struct ItemFields {
    QString build;
    QString version;
    QString link;
};

bool isReleaseVersion(const QString& version) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"));
    return version.size() <= 32 && pattern.match(version).hasMatch();
}

void readEnclosure(const QXmlStreamAttributes& attributes, ItemFields& fields) {
    for (const auto& attribute : attributes) {
        if (attribute.name() == QLatin1String("version") && fields.build.isEmpty())
            fields.build = attribute.value().toString();
        else if (attribute.name() == QLatin1String("shortVersionString") && fields.version.isEmpty())
            fields.version = attribute.value().toString();
    }
}

} // namespace

FeedUpdateDriver::FeedUpdateDriver(QString origin, QString installedBuild, UserDefaults& defaults,
                                   std::shared_ptr<Clock> clock, QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent), origin_(std::move(origin)), installedBuild_(parseBuildNumber(installedBuild)),
      defaults_(defaults), clock_(std::move(clock)), manager_(manager) {
    openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    scheduleTimer_.setObjectName(QStringLiteral("updateSchedule"));
    scheduleTimer_.setInterval(scheduleIntervalMs);
    connect(&scheduleTimer_, &QTimer::timeout, this, [this] { runCheck(false); });
}

FeedUpdateDriver::~FeedUpdateDriver() = default;

QUrl FeedUpdateDriver::appcastURL(const QString& origin) {
    if (origin.isEmpty())
        return {};
    return QUrl(origin + QStringLiteral("/releases/appcast.xml"), QUrl::StrictMode);
}

bool FeedUpdateDriver::canCheckForUpdates() const {
    return started_ && !checking_;
}

bool FeedUpdateDriver::automaticallyChecksForUpdates() const {
    const QString key = QString::fromLatin1(automaticChecksKey);
    return defaults_.contains(key) ? defaults_.boolean(key) : true;
}

void FeedUpdateDriver::setAutomaticallyChecksForUpdates(bool enabled) {
    defaults_.set(QString::fromLatin1(automaticChecksKey), enabled);
    scheduleAutomaticChecks();
    notifyChange();
}

std::optional<QDateTime> FeedUpdateDriver::lastUpdateCheckDate() const {
    const QVariant value = defaults_.value(QString::fromLatin1(lastCheckDateKey));
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime();
}

void FeedUpdateDriver::start() {
    const QUrl url = appcastURL(origin_);
    if (!url.isValid() || url.isEmpty())
        throw AppUpdateStartError("this build has no service to check for updates");
    started_ = true;
    scheduleAutomaticChecks();
    notifyChange();
}

void FeedUpdateDriver::checkForUpdates() {
    runCheck(true);
}

void FeedUpdateDriver::checkForUpdatesInBackground() {
    runCheck(false);
}

void FeedUpdateDriver::scheduleAutomaticChecks() {
    if (started_ && automaticallyChecksForUpdates())
        scheduleTimer_.start();
    else
        scheduleTimer_.stop();
}

void FeedUpdateDriver::notifyChange() {
    if (onChange)
        onChange();
}

void FeedUpdateDriver::runCheck(bool userInitiated) {
    if (!started_ || checking_)
        return;
    checking_ = true;
    notifyChange();
    BoundedGetRequest request;
    request.url = appcastURL(origin_);
    request.accept = "application/rss+xml, application/xml, text/xml";
    request.mediaTypes = {QStringLiteral("application/rss+xml"), QStringLiteral("application/xml"),
                          QStringLiteral("text/xml")};
    request.maxBytes = maxAppcastBytes;
    request.timeoutMs = appcastTimeoutMs;
    const QPointer<FeedUpdateDriver> self(this);
    boundedGet(*manager_, request, this, [self, userInitiated](FetchResult result) {
        if (!self)
            return;
        self->finishCheck(userInitiated, result.ok() ? std::optional<QByteArray>(result.body) : std::nullopt);
    });
}

void FeedUpdateDriver::finishCheck(bool userInitiated, std::optional<QByteArray> body) {
    checking_ = false;
    UpdateCheckResult result;
    if (body) {
        defaults_.set(QString::fromLatin1(lastCheckDateKey), clock_->now());
        const auto newest = parseAppcast(*body, origin_);
        const bool newer = newest && installedBuild_ && newest->build > *installedBuild_;
        offered_ = newer ? newest : std::nullopt;
        result.kind = newer ? UpdateCheckResult::Kind::updateAvailable : UpdateCheckResult::Kind::upToDate;
        result.release = offered_;
        if (onAvailableUpdate)
            onAvailableUpdate(offered_ ? std::optional<QString>(offered_->version) : std::nullopt);
    }
    notifyChange();
    if (!userInitiated)
        return;
    if (onUserCheckFinished)
        onUserCheckFinished(result);
    else if (result.kind == UpdateCheckResult::Kind::updateAvailable)
        openReleasePage();
}

bool FeedUpdateDriver::openReleasePage() {
    if (origin_.isEmpty() || !openUrl)
        return false;
    const QUrl page = offered_ ? offered_->releasePage : QUrl(origin_ + QStringLiteral("/releases/"));
    return openUrl(page);
}

std::optional<AppcastRelease> FeedUpdateDriver::parseAppcast(const QByteArray& xml, const QString& origin) {
    QXmlStreamReader reader(xml);
    std::optional<AppcastRelease> newest;
    std::optional<ItemFields> item;
    QString currentElement;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            // No document type declarations: nothing of ours needs entities, and they only add risk.
            return std::nullopt;
        case QXmlStreamReader::StartElement:
            if (reader.name() == QLatin1String("item")) {
                item = ItemFields{};
            } else if (item) {
                currentElement = reader.name().toString();
                if (currentElement == QLatin1String("enclosure"))
                    readEnclosure(reader.attributes(), *item);
            }
            break;
        case QXmlStreamReader::Characters:
            if (item) {
                if (currentElement == QLatin1String("version"))
                    item->build += reader.text();
                else if (currentElement == QLatin1String("shortVersionString"))
                    item->version += reader.text();
                else if (currentElement == QLatin1String("link"))
                    item->link += reader.text();
            }
            break;
        case QXmlStreamReader::EndElement:
            if (reader.name() == QLatin1String("item") && item) {
                const auto build = parseBuildNumber(item->build.trimmed());
                const QString version = item->version.trimmed();
                if (build && isReleaseVersion(version) && (!newest || *build > newest->build)) {
                    const QString link = item->link.trimmed();
                    // Only pages on our own service are opened; anything else falls back to the releases page.
                    const bool onOrigin = !origin.isEmpty() && link.startsWith(origin + QLatin1Char('/'));
                    const QUrl page(onOrigin ? link : origin + QStringLiteral("/releases/"), QUrl::StrictMode);
                    newest = AppcastRelease{version, *build,
                                            page.isValid() ? page : QUrl(origin + QStringLiteral("/releases/"))};
                }
                item.reset();
            }
            currentElement.clear();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        return std::nullopt;
    return newest;
}

} // namespace quillmark
