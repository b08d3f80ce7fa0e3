#include "core/store/customers/CustomerMatching.h"

namespace ledgora {

QString customerKey(const QString &phone)
{
    // Dropping every white space character is the same as trimming first. Asked once per sale on
    // every store change, so plain ASCII is lower-cased on the way and only other text goes
    // through QString::toLower.
    QString key(phone.size(), Qt::Uninitialized);
    QChar *out = key.data();
    qsizetype length = 0;
    bool ascii = true;
    for (const QChar c : phone) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            if (u == u' ' || (u >= u'\t' && u <= u'\r') || u == u'-' || u == u'(' || u == u')' || u == u'+')
                continue;
            out[length++] = QChar(u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u);
        } else if (!c.isSpace()) {
            ascii = false;
            out[length++] = c;
        }
    }
    key.truncate(length);
    return ascii ? key : key.toLower();
}

QString customerMatchName(const QString &name)
{
    return name.trimmed().toLower();
}

const QString &salePhone(const SaleTransaction &sale)
{
    return sale.customer_phone.isEmpty() ? sale.credit_customer_phone : sale.customer_phone;
}

const QString &saleName(const SaleTransaction &sale)
{
    return sale.customer_name.isEmpty() ? sale.credit_customer_name : sale.customer_name;
}

bool saleBelongsToCustomer(const SaleTransaction &sale, const PersonRecord &customer)
{
    if (!sale.customer_id.isEmpty() && sale.customer_id == customer.id)
        return true;
    const QString key = customerKey(customer.phone);
    if (!key.isEmpty())
        return customerKey(salePhone(sale)) == key;
    const QString name = customerMatchName(customer.name);
    return !name.isEmpty() && customerMatchName(saleName(sale)) == name;
}

} // namespace ledgora
