// The account editor's back end over the real account holder, a temporary
// home, the test session's real keyring and the local OSS server: its
// checks, the order in which it stores, the region table and the connection
// test that says why it failed.
#include "accounts/accounteditor.h"
#include "accounts/accountlabels.h"
#include "accounts/regiontable.h"
#include "localossserver.h"
#include "memoryvault.h"
#include "providers/accountprovider.h"
#include "services/oss/serverclock.h"
#include "services/storage/keychainvault.h"
#include "services/storage/storageservice.h"
#include "taskwait.h"
#include "testhome.h"

#include <QSignalSpy>
#include <QTest>
#include <QUuid>
#include <memory>

namespace {

// One complete back end for each test: home, vault, server, storage and account holder. When the
// constructor returns, the storage and then the account holder have been initialised, in that
// order because the holder works on the storage.
struct World
{
    // Without an argument the credentials stay in memory. A vault passed in is not owned and has
    // to outlive the World.
    explicit World(CredentialVault *vaultToUse = nullptr) : vault(vaultToUse ? vaultToUse : &memory)
    {
        waitForTask(storage.init());
        waitForTask(accounts.init());
    }

    // The id is set before load(), which fills the fields for it. An empty id gives the editor for
    // a new account.
    std::unique_ptr<AccountEditor> editor(const QString &accountId = {})
    {
        auto e = std::make_unique<AccountEditor>(&accounts);
        e->setAccountId(accountId);
        e->load();
        return e;
    }

    // The messages an editor asks the window to show.
    static std::unique_ptr<QSignalSpy> messages(AccountEditor &e)
    {
        // In each recorded signal argument 0 is the text and argument 1 its kind, such as
        // "success", "error" or "info". The spy sits behind a pointer because it cannot be copied
        // or moved.
        return std::make_unique<QSignalSpy>(&e, &AccountEditor::messageRequested);
    }

    // Keeps the holder's order, which lets a test compare sequences and not just contents.
    QStringList bucketNames() const
    {
        QStringList out;
        for (const BucketConfig &c : accounts.bucketConfigs())
            out << c.bucketName;
        return out;
    }

    // The members are built in the order of their declaration and destroyed in reverse, and
    // several initialisers use earlier members: vault may point to memory, network needs server,
    // storage needs vault, and accounts needs storage and network. Moving a line can hand out an
    // object that is not built yet.
    TestHome home;
    MemoryVault memory;
    CredentialVault *vault;
    LocalOssServer server;
    // Starting the server is part of building the World, ahead of the network that routes to it. A
    // failure does not stop the construction, so tests that depend on the server check this flag
    // first.
    bool started = server.start();
    std::unique_ptr<QNetworkAccessManager> network{createRoutingNetwork(server)};
    StorageService storage{vault};
    AccountProvider accounts{&storage, network.get()};
};

// By default these are the local server's own credentials, so a signed request is accepted.
// Passing another secret makes the signature check fail.
void fillAccount(AccountEditor &e, const QString &secret = LocalOssServer::Options().accessKeySecret)
{
    e.setName(QStringLiteral("我的账户"));
    e.setAccessKeyId(LocalOssServer::Options().accessKeyId);
    e.setAccessKeySecret(secret);
}

// A new entry is appended, so its index is the last one. Its region stays at the editor's default,
// cn-hangzhou.
void addEntry(AccountEditor &e, const QString &name, const QString &bucket)
{
    e.addEntry();
    const int i = e.entries()->count() - 1;
    e.setEntryName(i, name);
    e.setEntryBucketName(i, bucket);
}

} // namespace

class TestAccountEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The clock offset is shared by the whole process. Without this reset the correction made by
    // the clock test would carry over into the requests of later tests.
    void cleanup() { ServerClock::setOffset(std::chrono::milliseconds(0)); }

    void emptySaveShowsTheThreeChecks()
    {
        World w;
        auto e = w.editor();
        QSignalSpy closed(e.get(), &AccountEditor::closeRequested);
        QCOMPARE(e->title(), QStringLiteral("新增账户"));
        // The text returned by _save() is empty here although nothing was saved. A refusal by the
        // checks shows in the field errors and in the missing closeRequested, not in the result.
        QCOMPARE(waitForTask(e->_save()), QString());
        QCOMPARE(e->nameError(), QStringLiteral("请输入账户名称"));
        QCOMPARE(e->accessKeyIdError(), QStringLiteral("请输入 AccessKey ID"));
        QCOMPARE(e->accessKeySecretError(), QStringLiteral("请输入 AccessKey Secret"));
        QVERIFY(!e->saving());
        QCOMPARE(closed.count(), 0);
        QVERIFY(w.accounts.accounts().isEmpty());
        QVERIFY(!w.home.readPreferencesFile().contains("accounts"));
    }

    // Texts trimmed; an incomplete entry left out silently; the secret in
    // the keyring and nowhere in the preference file.
    void newAccountIsStoredTrimmedWithItsCompleteEntries()
    {
        // The service name is random, so the test meets neither real entries of the user's keyring
        // nor those of another run. The vault is declared before the World, which keeps a pointer
        // to it.
        KeychainVault keyring(QStringLiteral("Kelvane-test-") + QUuid::createUuid().toString(QUuid::Id128));
        World w(&keyring);
        auto e = w.editor();
        QSignalSpy closed(e.get(), &AccountEditor::closeRequested);
        // A random secret cannot turn up in the preference file by chance, which makes the search
        // for it further down meaningful.
        const QString secret = QStringLiteral("s3cr3t-") + QUuid::createUuid().toString(QUuid::Id128);
        e->setName(QStringLiteral("  我的账户 "));
        e->setAccessKeyId(QStringLiteral(" LTAI5tExampleKey "));
        e->setAccessKeySecret(QStringLiteral(" ") + secret + QStringLiteral(" "));
        addEntry(*e, QStringLiteral(" 图片 "), QStringLiteral(" images "));
        // A bucket name of blanks is empty once trimmed, which makes this entry incomplete. Of the
        // two entries one is stored, and the save still succeeds and closes the editor.
        addEntry(*e, QStringLiteral("半截"), QStringLiteral("   "));
        QCOMPARE(waitForTask(e->_save()), QString());
        QCOMPARE(closed.count(), 1);

        const AccountModel stored = w.accounts.accounts().first();
        QCOMPARE(stored.name, QStringLiteral("我的账户"));
        QCOMPARE(stored.accessKeyId, QStringLiteral("LTAI5tExampleKey"));
        QCOMPARE(w.accounts.bucketConfigs().size(), 1);
        const BucketConfig config = w.accounts.bucketConfigs().first();
        QCOMPARE(config.name, QStringLiteral("图片"));
        QCOMPARE(config.bucketName, QStringLiteral("images"));
        QCOMPARE(config.region, QStringLiteral("cn-hangzhou"));
        QCOMPARE(config.endpoint, QStringLiteral("oss-cn-hangzhou.aliyuncs.com"));
        QCOMPARE(config.accountId, stored.id);

        QCOMPARE(waitForTask(keyring.readSecret(StorageService::secretKey(stored.id))),
                 std::optional(secret));
        QVERIFY(!w.home.readPreferencesFile().contains(secret.toUtf8()));
        // Guards the check above: an empty file would not contain the secret either.
        QVERIFY(!w.home.readPreferencesFile().isEmpty());
        // The keyring is not part of the temporary home and would keep the entry after the test,
        // so it is deleted explicitly.
        waitForTask(keyring.deleteSecret(StorageService::secretKey(stored.id)));
    }

    // Remove B, add D: B is deleted first, A and C updated, D added last.
    void savingAnExistingAccountKeepsItsOrder()
    {
        World w;
        {
            auto first = w.editor();
            fillAccount(*first);
            for (const char *name : {"A", "B", "C"})
                addEntry(*first, QString::fromLatin1(name), QString::fromLatin1(name).toLower());
            waitForTask(first->_save());
        }
        const AccountModel account = w.accounts.accounts().first();
        const QList<BucketConfig> before = w.accounts.bucketConfigs();
        QStringList steps;
        // Connected after the first save, so steps holds what the second save does. The bucket
        // names are noted at each change, which turns the order of the stores into something that
        // can be compared.
        connect(&w.accounts, &AccountProvider::changed, this,
                [&] { steps << w.bucketNames().join(QLatin1Char(',')); });

        auto e = w.editor(account.id);
        QCOMPARE(e->title(), QStringLiteral("编辑账户"));
        QCOMPARE(e->name(), account.name);
        QCOMPARE(e->accessKeySecret(), account.accessKeySecret);
        QVERIFY(!e->secretShown());
        QCOMPARE(e->entries()->count(), 3);
        // Removing B moves C from index 2 to index 1, so the second rename below reaches C.
        e->removeEntry(1);
        e->setEntryBucketName(0, QStringLiteral("a2"));
        e->setEntryBucketName(1, QStringLiteral("c2"));
        addEntry(*e, QStringLiteral("D"), QStringLiteral("d"));
        QCOMPARE(waitForTask(e->_save()), QString());

        // The first step still shows "a,b,c" because the account itself is updated before its
        // buckets. Then B goes, A and C are updated one by one, and D is added: five notifications
        // for five stores.
        QCOMPARE(steps, QStringList({QStringLiteral("a,b,c"), QStringLiteral("a,c"), QStringLiteral("a2,c"),
                                     QStringLiteral("a2,c2"), QStringLiteral("a2,c2,d")}));
        const QList<BucketConfig> after = w.accounts.bucketConfigs();
        // A and C are updated in place and keep their ids, and A its creation time. C is now at
        // index 1 but was at index 2 before. D gets an id of its own and does not take over B's.
        QCOMPARE(after.at(0).id, before.at(0).id);
        QCOMPARE(after.at(0).createdAt, before.at(0).createdAt);
        QCOMPARE(after.at(1).id, before.at(2).id);
        QVERIFY(after.at(2).id != before.at(1).id);
        QCOMPARE(w.accounts.accounts().first().createdAt, account.createdAt);
    }

    // Clearing the bucket name is not a way to delete. The incomplete entry is skipped on saving,
    // so the stored configuration survives and the new name typed beside it is dropped too.
    // Deleting takes removeEntry().
    void anEmptiedStoredEntryStaysAsItWas()
    {
        World w;
        {
            auto first = w.editor();
            fillAccount(*first);
            addEntry(*first, QStringLiteral("A"), QStringLiteral("a"));
            waitForTask(first->_save());
        }
        const BucketConfig a = w.accounts.bucketConfigs().first();
        auto e = w.editor(w.accounts.accounts().first().id);
        e->setEntryBucketName(0, QString());
        e->setEntryName(0, QStringLiteral("改名"));
        QCOMPARE(waitForTask(e->_save()), QString());
        QCOMPARE(w.accounts.bucketConfigs().size(), 1);
        QCOMPARE(w.accounts.bucketConfigs().first().name, a.name);
        QCOMPARE(w.accounts.bucketConfigs().first().bucketName, a.bucketName);
    }

    void regionsEndpointsAndNumbering()
    {
        const QList<Region> &rows = RegionTable::rows();
        QCOMPARE(rows.size(), 20);
        QCOMPARE(rows.first().region, QStringLiteral("cn-hangzhou"));
        // Each endpoint has to follow from its region by the same pattern: "us-east-1" gives
        // "oss-us-east-1.aliyuncs.com".
        for (const Region &r : rows)
            QCOMPARE(r.endpoint, QStringLiteral("oss-%1.aliyuncs.com").arg(r.region));
        QCOMPARE(rows.at(18).label, QStringLiteral("美国东部1（弗吉尼亚）"));

        World w;
        auto e = w.editor();
        addEntry(*e, QStringLiteral("一"), QStringLiteral("one"));
        addEntry(*e, QStringLiteral("二"), QStringLiteral("two"));
        addEntry(*e, QStringLiteral("三"), QStringLiteral("three"));
        // The first number is the entry's row, the second the region's row in the table. Choosing
        // a region sets both the region and the endpoint of the entry.
        e->chooseRegion(2, 18);
        BucketEntryModel *entries = e->entries();
        // Reads the model anew at each call, so the same rows can be asked before and after the
        // removal.
        const auto value = [&](int row, int role) { return entries->data(entries->index(row), role); };
        QCOMPARE(value(2, BucketEntryModel::RegionRole).toString(), QStringLiteral("us-east-1"));
        QCOMPARE(value(2, BucketEntryModel::EndpointRole).toString(),
                 QStringLiteral("oss-us-east-1.aliyuncs.com"));
        QCOMPARE(value(2, BucketEntryModel::RegionIndexRole).toInt(), 18);
        // Numbers are counted from 1 by position, so they close up after a removal: "two" moves
        // from row 1 to row 0 and becomes number 1. The chosen region travels with its entry, from
        // row 2 to row 1, and does not stay with the row.
        e->removeEntry(0);
        QCOMPARE(value(0, BucketEntryModel::NumberRole).toInt(), 1);
        QCOMPARE(value(0, BucketEntryModel::BucketNameRole).toString(), QStringLiteral("two"));
        QCOMPARE(value(1, BucketEntryModel::NumberRole).toInt(), 2);
        QCOMPARE(value(1, BucketEntryModel::NameRole).toString(), QStringLiteral("三"));
        QCOMPARE(value(1, BucketEntryModel::RegionRole).toString(), QStringLiteral("us-east-1"));
        QCOMPARE(value(0, BucketEntryModel::RegionRole).toString(), QStringLiteral("cn-hangzhou"));
    }

    void aRegionTheTableLacksIsKept()
    {
        World w;
        const AccountModel account =
            w.accounts.createNewAccount(QStringLiteral("LTAIx"), QStringLiteral("s"), QStringLiteral("旧"));
        waitForTask(w.accounts.addAccount(account));
        waitForTask(w.accounts.addBucketConfig(w.accounts.createNewBucketConfig(
            account.id, QStringLiteral("老桶"), QStringLiteral("old"), QStringLiteral("oss.example.internal"),
            QStringLiteral("xx-private-1"))));
        auto e = w.editor(account.id);
        BucketEntryModel *entries = e->entries();
        // An index of -1 says that the table has no such region. The region's text is still given,
        // so the editor can show it.
        QCOMPARE(entries->data(entries->index(0), BucketEntryModel::RegionIndexRole).toInt(), -1);
        QCOMPARE(entries->data(entries->index(0), BucketEntryModel::RegionRole).toString(),
                 QStringLiteral("xx-private-1"));
        // Changing the name alone must leave region and endpoint as they were stored. Looking them
        // up again by the index of -1 would lose both.
        e->setEntryName(0, QStringLiteral("新名字"));
        QCOMPARE(waitForTask(e->_save()), QString());
        const BucketConfig saved = w.accounts.bucketConfigs().first();
        QCOMPARE(saved.name, QStringLiteral("新名字"));
        QCOMPARE(saved.region, QStringLiteral("xx-private-1"));
        QCOMPARE(saved.endpoint, QStringLiteral("oss.example.internal"));
    }

    // Covers an account that has disappeared by the time its editor opens. The title follows the
    // id that was asked for and says "edit", yet the fields are empty and saving creates an
    // account with a fresh id.
    void aGoneAccountIsAddedAnew()
    {
        World w;
        auto e = w.editor(QStringLiteral("no-such-account"));
        QCOMPARE(e->title(), QStringLiteral("编辑账户"));
        QCOMPARE(e->name(), QString());
        fillAccount(*e);
        QCOMPARE(waitForTask(e->_save()), QString());
        QCOMPARE(w.accounts.accounts().size(), 1);
        QVERIFY(w.accounts.accounts().first().id != QStringLiteral("no-such-account"));
    }

    // The requests column tells a refusal by the editor's own checks (0 requests, kind "info")
    // from an answer by the server (1 request). Failures carry the HTTP status, the service's
    // error code and a hint in plain words.
    void theConnectionTestSaysWhy_data()
    {
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("requests");
        const QString good = LocalOssServer::Options().accessKeySecret;
        QTest::newRow("good keys") << good << "test-bucket"
                                   << "连接成功！"
                                   << "success" << 1;
        QTest::newRow("wrong secret")
            << "wrong-secret-value"
            << "test-bucket"
            << "连接失败，请检查配置\nHTTP 403 SignatureDoesNotMatch\nAccessKey Secret 不正确"
            << "error" << 1;
        QTest::newRow("no such bucket")
            << good << "nobody"
            << "连接失败，请检查配置\nHTTP 404 NoSuchBucket\n存储桶不存在：请检查存储桶名称和地域"
            << "error" << 1;
        QTest::newRow("empty secret") << ""
                                      << "test-bucket"
                                      << "请先填写 AccessKey 信息"
                                      << "info" << 0;
        // White space is content for this check; the test then sends it trimmed.
        QTest::newRow("a blank secret")
            << " "
            << "test-bucket"
            << "连接失败，请检查配置\nHTTP 403 SignatureDoesNotMatch\nAccessKey Secret 不正确"
            << "error" << 1;
        QTest::newRow("no bucket name") << good << ""
                                        << "请先填写完整的存储桶信息"
                                        << "info" << 0;
    }
    void theConnectionTestSaysWhy()
    {
        QFETCH(QString, secret);
        QFETCH(QString, bucket);
        QFETCH(QString, message);
        QFETCH(QString, kind);
        QFETCH(int, requests);
        World w;
        QVERIFY(w.started);
        auto e = w.editor();
        fillAccount(*e, secret);
        addEntry(*e, QStringLiteral("测试"), bucket);
        auto spy = World::messages(*e);
        waitForTask(e->_testConnection(0));
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->first().at(0).toString(), message);
        QCOMPARE(spy->first().at(1).toString(), kind);
        // A single request also shows that a refusal such as 403 is not tried again.
        QCOMPARE(int(w.server.requests().size()), requests);
        // The message must not give away the secret. The empty and the blank secret are left out
        // because nearly any text contains an empty string or a space.
        if (!secret.trimmed().isEmpty())
            QVERIFY(!spy->first().at(0).toString().contains(secret));
        // The entry has to leave its testing state after a failure or an early refusal as well,
        // not just after a success.
        QCOMPARE(e->entries()->data(e->entries()->index(0), BucketEntryModel::TestingRole).toBool(), false);
        QVERIFY(w.accounts.accounts().isEmpty()); // a test stores nothing
    }

    // The machine's clock an hour behind the service's: the test sets it
    // right, succeeds, and says by how much.
    void theConnectionTestSaysItSetTheClockRight()
    {
        World w;
        QVERIFY(w.started);
        // 3600 seconds are the 60 minutes named in the expected message.
        w.server.setClockSkew(3600);
        auto e = w.editor();
        fillAccount(*e);
        addEntry(*e, QStringLiteral("时钟"), QStringLiteral("test-bucket"));
        auto spy = World::messages(*e);
        waitForTask(e->_testConnection(0));
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->first().at(0).toString(),
                 QStringLiteral("连接成功！（本机时间与服务器相差 60 分钟，已自动校正）"));
        QCOMPARE(spy->first().at(1).toString(), QStringLiteral("success"));
        // Set right for good: the next test has nothing to correct.
        waitForTask(e->_testConnection(0));
        QCOMPARE(spy->last().at(0).toString(), QStringLiteral("连接成功！"));
    }

    void aHostThatDoesNotResolveIsNamed()
    {
        World w;
        // Requests leave through the machine's own network here.
        AccountProvider direct(&w.storage);
        // This second holder shares the World's storage but was given no network, so its requests
        // are not routed to the local server. It needs an init() of its own.
        waitForTask(direct.init());
        AccountEditor e(&direct);
        fillAccount(e);
        addEntry(e, QStringLiteral("远方"), QStringLiteral("bucket"));
        // The region table cannot name such a host: only stored data can.
        BucketEntry entry = e.entries()->at(0);
        // The entry is copied, changed and written back through the model, since choosing a region
        // can only set endpoints of the table. The top-level domain "invalid" is reserved and
        // never resolves.
        entry.endpoint = QStringLiteral("nowhere.invalid");
        e.entries()->change(0, entry);
        auto spy = World::messages(e);
        waitForTask(e._testConnection(0));
        QCOMPARE(spy->count(), 1);
        const QString text = spy->first().at(0).toString();
        // The reason's wording depends on the system, so the check is limited to the fixed first
        // line and the host's name.
        QVERIFY2(text.startsWith(QStringLiteral("连接失败，请检查配置\n")) &&
                     text.contains(QLatin1String("nowhere.invalid")),
                 qPrintable(text));
    }

    // The second column has two meanings: the domain as it is stored, or the error expected under
    // the field. customDomains() tells them apart by the words both errors begin with.
    void customDomains_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // or the message under the field
        const QString wrong = QStringLiteral("自定义域名格式不正确");
        const QString plain = QStringLiteral("自定义域名仅支持 HTTPS");
        const std::pair<const char *, QString> rows[] = {
            {"", QString()},
            {"oss.example.com", QStringLiteral("oss.example.com")},
            {"  https://oss.example.com/ ", QStringLiteral("oss.example.com")},
            {"HTTPS://cdn.example.com//", QStringLiteral("cdn.example.com")},
            {"oss.example.com:8443", QStringLiteral("oss.example.com:8443")},
            {"[::1]:8443", QStringLiteral("[::1]:8443")},
            {"文件.例子.公司", QStringLiteral("文件.例子.公司")},
            {"http://cdn.example.com", plain},
            {"HTTP://cdn.example.com/", plain},
            {"oss.example.com/bucket", wrong},
            {"oss example.com", wrong},
            {"oss.example.com?x=1", wrong},
            {"oss.example.com#top", wrong},
            {"user@oss.example.com", wrong},
            {"user:pw@oss.example.com", wrong},
            {"oss.example.com:0", wrong},
            {"oss.example.com:99999", wrong},
            {"oss.example.com:", wrong},
            {"oss..example.com", wrong},
            {"-oss.example.com", wrong},
            {"ftp://oss.example.com", wrong},
            {"https://", wrong},
        };
        // The typed text doubles as the row's name. It is decoded as UTF-8 because one of the rows
        // holds Chinese characters.
        for (const auto &[typed, stored] : rows)
            QTest::newRow(typed) << QString::fromUtf8(typed) << stored;
    }
    void customDomains()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        World w;
        auto e = w.editor();
        fillAccount(*e);
        addEntry(*e, QStringLiteral("桶"), QStringLiteral("bucket"));
        e->setEntryCustomDomain(0, typed);
        const QString result = waitForTask(e->_save());
        // Empty for refused domains as well, so this line holds for all rows; the error role of
        // the entry makes the difference.
        QCOMPARE(result, QString());
        const auto error =
            e->entries()->data(e->entries()->index(0), BucketEntryModel::CustomDomainErrorRole);
        if (stored.startsWith(QStringLiteral("自定义域名"))) {
            QCOMPARE(error.toString(), stored);
            // One bad domain holds back the whole save, including the account, whose own fields
            // are valid.
            QVERIFY(w.accounts.accounts().isEmpty()); // nothing at all is stored
            // The connection test refuses it with the same words, and sends nothing.
            auto spy = World::messages(*e);
            waitForTask(e->_testConnection(0));
            QCOMPARE(spy->first().at(0).toString(), stored);
            QVERIFY(w.server.requests().isEmpty());
            return;
        }
        QCOMPARE(error.toString(), QString());
        QCOMPARE(w.accounts.bucketConfigs().first().customDomain, stored);
        // Shown again when the account is edited.
        auto again = w.editor(w.accounts.accounts().first().id);
        QCOMPARE(
            again->entries()->data(again->entries()->index(0), BucketEntryModel::CustomDomainRole).toString(),
            stored);
    }

    void theConnectionTestUsesTheCustomDomain()
    {
        World w;
        // The server answers for this host as if it were the bucket, so the request succeeds
        // without the region's endpoint.
        w.server.addCustomDomain(QStringLiteral("files.oss.test"), QStringLiteral("test-bucket"));
        auto e = w.editor();
        fillAccount(*e);
        addEntry(*e, QStringLiteral("域名"), QStringLiteral("test-bucket"));
        e->setEntryCustomDomain(0, QStringLiteral("https://files.oss.test/"));
        auto spy = World::messages(*e);
        waitForTask(e->_testConnection(0));
        QCOMPARE(spy->first().at(0).toString(), QStringLiteral("连接成功！"));
        // The Host header proves that the request was addressed to the domain itself, bare of the
        // scheme and slash typed above.
        QCOMPARE(w.server.requests().first().header("Host"), QByteArray("files.oss.test"));
    }

    // Up to eight characters a key is hidden completely, because its first four and last four
    // would be all of it. From nine on those ends show: "LTAI12345" becomes "LTAI****2345". There
    // are four stars whatever the length, so the mask does not tell how long the key is.
    void masks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("masked");
        QTest::newRow("empty") << ""
                               << "****";
        QTest::newRow("8") << "LTAI1234"
                           << "****";
        QTest::newRow("9") << "LTAI12345"
                           << "LTAI****2345";
        QTest::newRow("20") << "LTAI5tAbCdEfGhIjKlMn"
                            << "LTAI****KlMn";
    }
    void masks()
    {
        QFETCH(QString, key);
        QFETCH(QString, masked);
        QCOMPARE(AccountLabels::maskKey(key), masked);
        QCOMPARE(AccountLabels::bucketChip(QStringLiteral("images"), QStringLiteral("cn-hangzhou")),
                 QStringLiteral("images (cn-hangzhou)"));
    }
};

QTEST_GUILESS_MAIN(TestAccountEditor)
#include "tst_accounteditor.moc"
