#include "core/store/customers/CustomerMatching.h"

namespace ledgora {

QString customerKey(const QString &phone)
{
    QString key;
    key.reserve(phone.size());
    // Dropping every white space character is the same as trimming first.
    for (const QChar c : phone) {
        if (c.isSpace() || c == u'-' || c == u'(' || c == u')' || c == u'+')
            continue;
        key.append(c);
    }
    return key.toLower();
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
