/*
 * Tests GetOsVersionString by handing it an OsVersionApi of two fake lookups, one for a module
 * handle and one for an entry point, which record in the shared fake what they were asked. The
 * fake RtlGetVersion copies a prepared answer into the caller's record, so each windowsText row
 * chooses both the numbers reported and the text expected. init resets fake before every test
 * function, so counts and recorded names never carry over between rows. thisSystem calls the
 * default overload against the real system.
 */
#include "osversion.h"

#include <QtTest>

#include <cstring>

namespace {

// What the fake system reports and what the code under test asked it.
struct FakeSystem
{
    bool hasEntry = true;
    OsVersionRecord answer = {};
    QByteArray moduleAsked;
    QByteArray procAsked;
    void *moduleGiven = nullptr;
    quint32 sizeSeen = 0;
    int calls = 0;
} fake;

int ntdllStandIn; // its address is the fake module handle

void *fakeModuleHandle(const char *name)
{
    fake.moduleAsked = name;
    return &ntdllStandIn;
}

long KESTRIX_OSAPI fakeRtlGetVersion(OsVersionRecord *record)
{
    ++fake.calls;
    fake.sizeSeen = record->size;
    // The size is kept across the whole-record copy, since fake.answer holds zero there;
    // windowsText then checks that the caller had set it to 284.
    const quint32 size = record->size;
    *record = fake.answer;
    record->size = size;
    return 0;
}

OsGenericProc fakeProcAddress(void *module, const char *name)
{
    fake.moduleGiven = module;
    fake.procAsked = name;
    if (!fake.hasEntry || module != &ntdllStandIn || std::strcmp(name, "RtlGetVersion") != 0)
        return nullptr;
    return reinterpret_cast<OsGenericProc>(&fakeRtlGetVersion);
}

const OsVersionApi fakeApi{fakeModuleHandle, fakeProcAddress};

} // namespace

class TestOsVersion : public QObject
{
    Q_OBJECT

private slots:
    void init() { fake = FakeSystem(); }

    void windowsText_data()
    {
        QTest::addColumn<bool>("hasEntry");
        QTest::addColumn<quint32>("major");
        QTest::addColumn<quint32>("minor");
        QTest::addColumn<quint32>("platformId");
        QTest::addColumn<QString>("expected");

        QTest::newRow("Windows 10") << true << 10u << 0u << 2u << "Windows NT 10.0";
        QTest::newRow("Windows 7") << true << 6u << 1u << 2u << "Windows NT 6.1";
        QTest::newRow("not NT") << true << 4u << 10u << 1u << "Windows 4.10";
        // Values above INT_MAX must print as unsigned numbers, not as negative ones.
        QTest::newRow("unsigned numbers")
            << true << 4294967295u << 2147483648u << 2u << "Windows NT 4294967295.2147483648";
        QTest::newRow("no entry point") << false << 10u << 0u << 2u << "";
    }

    void windowsText()
    {
        QFETCH(bool, hasEntry);
        QFETCH(quint32, major);
        QFETCH(quint32, minor);
        QFETCH(quint32, platformId);
        QFETCH(QString, expected);

        fake.hasEntry = hasEntry;
        fake.answer.majorVersion = major;
        fake.answer.minorVersion = minor;
        fake.answer.platformId = platformId;
        fake.answer.buildNumber = 19045;
        // Fields that must not leak into the text.
        const char16_t servicePack[] = u"Service Pack 1";
        std::memcpy(fake.answer.servicePack, servicePack, sizeof servicePack);
        fake.answer.servicePackMajor = 1;

        const QString text = GetOsVersionString(fakeApi);

        QCOMPARE(text, expected);
        QCOMPARE(fake.moduleAsked, QByteArray("ntdll"));
        QCOMPARE(fake.procAsked, QByteArray("RtlGetVersion"));
        QCOMPARE(fake.moduleGiven, static_cast<void *>(&ntdllStandIn));
        // Without an entry point nothing is called, and the text is empty, as the last row
        // expects.
        QCOMPARE(fake.calls, hasEntry ? 1 : 0);
        if (hasEntry)
            QCOMPARE(fake.sizeSeen, quint32(284));
    }

    void thisSystem()
    {
        const QString text = GetOsVersionString();
        // The text is also written into the update check's User-Agent, where ';' separates its
        // parts.
        QVERIFY(!text.contains(QChar(0)));
        QVERIFY(!text.contains(QLatin1Char(';')));
#if defined(Q_OS_LINUX)
        // The kernel's name and its major.minor version ("6.1.0-13-amd64"
        // gives "Linux 6.1").
        const QRegularExpressionMatch kernel =
            QRegularExpression(QStringLiteral("^(\\d+)\\.(\\d+)")).match(QSysInfo::kernelVersion());
        QVERIFY2(kernel.hasMatch(), qPrintable(QSysInfo::kernelVersion()));
        QCOMPARE(text, QStringLiteral("Linux %1.%2").arg(kernel.captured(1).toInt()).arg(kernel.captured(2).toInt()));
#endif
    }
};

QTEST_GUILESS_MAIN(TestOsVersion)
#include "tst_osversion.moc"
