// The Stock count dialog: counting by scanning (each scan adds one, saved per product once the
// scans stop), continuing the branch's open count, the review with a reason for all, and an apply
// that asks for a product to be counted again before it goes through.

#include "CatalogueTestContext.h"

#include "features/inventory/StockCountDialog.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace ledgora;
using namespace ledgora::testing;

namespace {

QJsonObject withBarcode(QJsonObject product, const QString &barcode)
{
    product.insert(QStringLiteral("barcode"), barcode);
    return product;
}

QList<QJsonObject> rpcBodies(const StoreFake &fake, const QString &procedure)
{
    QList<QJsonObject> bodies;
    for (const RecordedRequest &request : fake.requests()) {
        if (request.path == QStringLiteral("/rest/v1/rpc/") + procedure)
            bodies.append(QJsonDocument::fromJson(request.body).object());
    }
    return bodies;
}

} // namespace

class TestStockCount : public QObject
{
    Q_OBJECT

private:
    // The context with barcodes on the branch's products (Rice 111, Oil 222) and an open count.
    static void prepare(CatalogueTestContext &ctx)
    {
        QJsonArray products = ctx.bed.fake.table(QStringLiteral("products"));
        products[0] = withBarcode(products[0].toObject(), QStringLiteral("111"));
        products[1] = withBarcode(products[1].toObject(), QStringLiteral("222"));
        ctx.bed.fake.setTable(QStringLiteral("products"), products);
        ctx.bed.fake.setTable(QStringLiteral("stock_counts"),
                              {QJsonObject{{"id", "count1"}, {"business_id", "biz"}, {"branch_id", "b1"},
                                           {"scope", "all"}, {"status", "open"}, {"started_by_name", "Ada Obi"},
                                           {"created_at", "2025-01-05T09:00:00Z"}}});
        ctx.bed.fake.setRpcReply(QStringLiteral("stock_count_review"), ScriptedResponse::json(200, "[]"));
        ctx.bed.fake.setRpcReply(QStringLiteral("count_stock"), ScriptedResponse::json(200, "10"));
        QCOMPARE(storetest::failureOf(ctx.store().workspace().loadWorkspace()), QString());
    }

    static void scan(StockCountDialog &dialog, const QString &code)
    {
        auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("stockCountScanField"));
        QVERIFY(field);
        field->setText(code);
        QTest::keyClick(field, Qt::Key_Return);
    }

private Q_SLOTS:
    void countsByScanning()
    {
        CatalogueTestContext ctx;
        prepare(ctx);
        StockCountDialog dialog(ctx);
        dialog.show();
        QTRY_COMPARE(dialog.page(), StockCountDialog::CountPage);
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("stockCountTitle"))->text().startsWith("All products"));

        for (int i = 0; i < 3; ++i)
            scan(dialog, QStringLiteral("111"));
        scan(dialog, QStringLiteral(" 222 "));
        QCOMPARE(dialog.countedFor(QStringLiteral("p1")), std::optional<int>(3));
        QCOMPARE(dialog.countedFor(QStringLiteral("p2")), std::optional<int>(1));
        scan(dialog, QStringLiteral("999"));
        QVERIFY(dialog.stateText().contains(QStringLiteral("barcode 999")));
        QCOMPARE(dialog.countedFor(QStringLiteral("p1")), std::optional<int>(3));

        // The scans are saved once they stop: the last count of each product is what was sent.
        QTRY_VERIFY(!dialog.hasUnsavedCounts() && rpcBodies(ctx.bed.fake, QStringLiteral("count_stock")).size() >= 2);
        QHash<QString, int> sent;
        for (const QJsonObject &body : rpcBodies(ctx.bed.fake, QStringLiteral("count_stock"))) {
            QCOMPARE(body.value("p_count_id").toString(), QStringLiteral("count1"));
            sent.insert(body.value("p_product_id").toString(), body.value("p_counted").toInt());
        }
        QCOMPARE(sent.value(QStringLiteral("p1")), 3);
        QCOMPARE(sent.value(QStringLiteral("p2")), 1);

        // A typed number replaces the scanned one.
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("stockCountTable"));
        table->item(0, 3)->setText(QStringLiteral("7"));
        QCOMPARE(dialog.countedFor(QStringLiteral("p1")), std::optional<int>(7));
    }

    void continuesTheOpenCount()
    {
        CatalogueTestContext ctx;
        prepare(ctx);
        ctx.bed.fake.setRpcReply(
            QStringLiteral("stock_count_review"),
            ScriptedResponse::json(200, R"([{"product_id":"p2","product_name":"Oil","counted_quantity":5,)"
                                        R"("expected_quantity":4,"difference":1,"unit_cost":0,"value":0}])"));
        StockCountDialog dialog(ctx);
        dialog.show();
        QTRY_COMPARE(dialog.page(), StockCountDialog::CountPage);
        QCOMPARE(dialog.countedFor(QStringLiteral("p2")), std::optional<int>(5));
        scan(dialog, QStringLiteral("222"));
        QCOMPARE(dialog.countedFor(QStringLiteral("p2")), std::optional<int>(6));
    }

    void reviewsAndAppliesAfterARecount()
    {
        CatalogueTestContext ctx;
        prepare(ctx);
        StockCountDialog dialog(ctx);
        dialog.show();
        QTRY_COMPARE(dialog.page(), StockCountDialog::CountPage);
        scan(dialog, QStringLiteral("111"));
        scan(dialog, QStringLiteral("111"));
        ctx.bed.fake.setRpcReply(
            QStringLiteral("stock_count_review"),
            ScriptedResponse::json(200, R"([{"product_id":"p1","product_name":"Rice","counted_quantity":1,)"
                                        R"("expected_quantity":10,"difference":-9,"unit_cost":1000,"value":-9000,)"
                                        R"("sold_since":2,"received_since":0,"current_quantity":8,"new_quantity":0}])"));
        dialog.findChild<QPushButton *>(QStringLiteral("reviewCountButton"))->click();
        QTRY_COMPARE(dialog.page(), StockCountDialog::ReviewPage);
        QVERIFY(rpcBodies(ctx.bed.fake, QStringLiteral("count_stock")).size() >= 1);
        auto *totals = dialog.findChild<QLabel *>(QStringLiteral("stockCountTotals"));
        QVERIFY2(totals->text().contains(QStringLiteral("Loss: ") + ctx.money(9000)), qPrintable(totals->text()));
        auto *all = dialog.findChild<QComboBox *>(QStringLiteral("defaultReasonBox"));
        all->setCurrentIndex(all->findData(QStringLiteral("theft")));
        auto *line = dialog.findChild<QComboBox *>(QStringLiteral("reasonBox"));
        QCOMPARE(line->currentData().toString(), QStringLiteral("theft"));

        // The stock moved otherwise since Rice was counted: count it again.
        ctx.bed.fake.setRpcReply(QStringLiteral("apply_stock_count"),
                                 ScriptedResponse::json(400, R"({"code":"P0001","message":"recount needed: Rice",)"
                                                             R"("details":"p1","hint":null})"));
        dialog.findChild<QPushButton *>(QStringLiteral("applyCountButton"))->click();
        QTRY_COMPARE(dialog.page(), StockCountDialog::CountPage);
        QVERIFY2(dialog.stateText().contains(QStringLiteral("Count them again: Rice")), qPrintable(dialog.stateText()));
        auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("stockCountTable"));
        QVERIFY(table->item(0, 0)->text().contains(QStringLiteral("count again")));
        auto *review = dialog.findChild<QPushButton *>(QStringLiteral("reviewCountButton"));
        QTRY_VERIFY(review->isEnabled());
        // Counting it again starts from nothing.
        scan(dialog, QStringLiteral("111"));
        QCOMPARE(dialog.countedFor(QStringLiteral("p1")), std::optional<int>(1));

        ctx.bed.fake.setRpcReply(QStringLiteral("apply_stock_count"),
                                 ScriptedResponse::json(200, R"({"lines":1,"adjusted":1,"loss_value":9000,)"
                                                             R"("gain_value":0,"summary":"x"})"));
        review->click();
        QTRY_COMPARE(dialog.page(), StockCountDialog::ReviewPage);
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        dialog.findChild<QPushButton *>(QStringLiteral("applyCountButton"))->click();
        QTRY_COMPARE(accepted.count(), 1);
        QCOMPARE(ctx.messages.constLast(), QStringLiteral("Stock count applied: 1 product adjusted"));
        const QJsonObject body = rpcBodies(ctx.bed.fake, QStringLiteral("apply_stock_count")).constLast();
        QCOMPARE(body.value("p_count_id").toString(), QStringLiteral("count1"));
        QCOMPARE(body.value("p_reasons").toObject().value("p1").toString(), QStringLiteral("theft"));
    }
};

QTEST_MAIN(TestStockCount)
#include "tst_stock_count.moc"
