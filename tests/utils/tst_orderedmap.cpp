// The run's ordered maps against a plain model of what they promise: entries
// in the order their keys first came, the last value of each key, lookups
// that find exactly the keys inserted, however far the map has grown.

#include "utils/orderedmap.h"

#include <QHash>
#include <QRandomGenerator>
#include <QStringList>
#include <QTest>

namespace {

// What the map must hold after a sequence of inserts.
struct Model
{
    QStringList order;
    QHash<QString, int> values;

    void insert(const QString &key, int value)
    {
        if (!values.contains(key))
            order.append(key);
        values.insert(key, value);
    }
};

void verify(const OrderedMap<int> &map, const Model &model)
{
    QCOMPARE(map.size(), model.order.size());
    QCOMPARE(map.isEmpty(), model.order.isEmpty());
    qsizetype i = 0;
    for (const auto &[key, value] : map) {
        QCOMPARE(key, model.order.at(i++));
        QCOMPARE(value, model.values.value(key));
        QVERIFY(map.contains(key));
        QCOMPARE(*map.find(key), value);
        // The key the map holds, not a copy of the one asked with.
        QCOMPARE(map.findKey(QString(key.constData(), key.size()))->constData(), key.constData());
    }
}

} // namespace

class TestOrderedMap : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keepsFirstOrderAndLastValue_data();
    void keepsFirstOrderAndLastValue();
    void copiesKeepWhatTheyHeld();
};

void TestOrderedMap::keepsFirstOrderAndLastValue_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("distinct"); // keys drawn from this many
    QTest::addColumn<int>("reserved");

    QTest::newRow("empty") << 0 << 1 << 0;
    QTest::newRow("one key again and again") << 50 << 1 << 0;
    QTest::newRow("a few, repeated") << 40 << 7 << 0;
    QTest::newRow("grows past many powers of two") << 20'000 << 15'000 << 0;
    QTest::newRow("reserved short of what comes") << 5'000 << 4'000 << 100;
    QTest::newRow("reserved beyond what comes") << 3'000 << 3'000 << 10'000;
}

void TestOrderedMap::keepsFirstOrderAndLastValue()
{
    QFETCH(int, count);
    QFETCH(int, distinct);
    QFETCH(int, reserved);

    QRandomGenerator random(quint32(count * 31 + distinct));
    OrderedMap<int> map;
    map.reserve(reserved);
    Model model;
    for (int i = 0; i < count; ++i) {
        const QString key =
            QStringLiteral("d%1/f%2.bin").arg(random.bounded(distinct) % 97).arg(random.bounded(distinct));
        map.insert(key, i);
        model.insert(key, i);
    }
    verify(map, model);
    for (const QString &absent : {QString(), QStringLiteral("d0/none.bin"), QStringLiteral("D0/F0.BIN")}) {
        if (model.values.contains(absent))
            continue;
        QVERIFY(!map.contains(absent));
        QVERIFY(!map.find(absent));
        QVERIFY(!map.findKey(absent));
    }
}

// A map handed to a coroutine by value must not change when the original
// goes on growing, nor the original when the copy does.
void TestOrderedMap::copiesKeepWhatTheyHeld()
{
    OrderedMap<int> map;
    Model model;
    for (int i = 0; i < 100; ++i) {
        map.insert(QString::number(i), i);
        model.insert(QString::number(i), i);
    }
    const OrderedMap<int> copy = map;
    const Model copied = model;
    for (int i = 50; i < 1'000; ++i) {
        map.insert(QString::number(i), -i);
        model.insert(QString::number(i), -i);
    }
    verify(map, model);
    verify(copy, copied);

    OrderedMap<int> changed = copy;
    Model changedModel = copied;
    changed.insert(QStringLiteral("7"), 700);
    changedModel.insert(QStringLiteral("7"), 700);
    verify(changed, changedModel);
    verify(copy, copied);
}

QTEST_GUILESS_MAIN(TestOrderedMap)
#include "tst_orderedmap.moc"
