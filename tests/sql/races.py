#!/usr/bin/env python3
"""Concurrency checks that pgTAP alone cannot make: several sessions at once.

Usage: races.py DATABASE_URL   (a superuser connection to the test database, with the schema,
pgTAP and tests/sql/support already applied). Seeds committed fixture data, then:

- two tills sell the last units of a product at the same moment: exactly the stock is sold;
- two tills each run a stream of one-unit sales against a small stock: exactly the stock is sold,
  never below zero, every refusal says "insufficient stock";
- two tills sell the same two products in opposite cart order, many times: no deadlock;
- two repayments race for the same balance: the total paid never exceeds the sale's total;
- a watermark asked for while a long transaction writes waits for it, so that the reads after it
  find that transaction's rows, and later writes are marked at the watermark or above;
- a stock count applied twice at once while a till sells: applied once, no sale lost.

Prints TAP and exits non-zero on any failure. Uses only psql subprocesses.
"""
import subprocess
import sys
import tempfile
import time

URL = sys.argv[1] if len(sys.argv) > 1 else None
GATE = 4242
results = []


class Control:
    """One superuser session kept open for the whole run: seeding, checks, and the gate."""

    def __init__(self):
        self.proc = subprocess.Popen(["psql", "-X", "-q", "-t", "-A", URL], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     bufsize=1)

    def query(self, sql):
        """Runs SQL and returns its output, stripped; raises on an error."""
        self.proc.stdin.write(sql.rstrip().rstrip(";") + ";\n\\echo __done__\n")
        self.proc.stdin.flush()
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise RuntimeError("the control session ended: " + "\n".join(lines))
            if line.strip() == "__done__":
                break
            lines.append(line.rstrip("\n"))
        if any(l.startswith(("ERROR:", "FATAL:")) for l in lines):
            raise RuntimeError("\n".join(lines))
        return "\n".join(lines).strip()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)


control = None


def psql(sql):
    return control.query(sql)


def check(ok, description, detail=""):
    results.append(ok)
    print(f"{'ok' if ok else 'not ok'} {len(results)} - {description}")
    if not ok and detail:
        for line in str(detail).splitlines():
            print(f"#   {line}")


def session_script(user_id, body):
    """A psql script that signs in as user_id for the whole session, then runs body."""
    return ("set role authenticated;\n"
            f"select set_config('request.jwt.claims', '{{\"sub\":\"{user_id}\"}}', false);\n"
            + body)


def start(script):
    f = tempfile.NamedTemporaryFile("w", suffix=".sql", delete=False)
    f.write(script)
    f.close()
    return subprocess.Popen(["psql", "-X", "-q", "-t", "-A", URL, "-f", f.name],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def wait_until(condition_sql, timeout=20.0):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if psql(condition_sql) == "t":
            return True
        time.sleep(0.01)
    return False


def run_together(scripts):
    """Starts every script behind a gate (a session-level advisory lock held by the control
    session), waits until all of them queue on it, then opens the gate so they run at once."""
    psql(f"select pg_advisory_lock({GATE})")
    workers = [start(session_script(uid, f"select pg_advisory_lock_shared({GATE});\n" + body))
               for uid, body in scripts]
    queued = wait_until("select count(*) = %d from pg_locks where locktype = 'advisory' "
                        "and objid = %d and not granted" % (len(workers), GATE))
    psql(f"select pg_advisory_unlock({GATE})")
    outputs = [w.communicate(timeout=120) for w in workers]
    if not queued:
        raise RuntimeError("the sessions did not all reach the gate")
    return outputs


def main():
    if not URL:
        print("usage: races.py DATABASE_URL", file=sys.stderr)
        return 2
    global control
    control = Control()
    psql("select tests.seed()")
    ids = dict(line.split("|") for line in psql("select name, id from tests.ids").splitlines())
    biz, a1, product = ids["biz_a"], ids["a1"], ids["a1.product"]

    def sale_sql(lines):
        items = ", ".join(f'{{"product_id":"{p}","quantity":{q}}}' for p, q in lines)
        return f"select public.checkout_sale('{biz}', '{a1}', 'Cash', '[{items}]'::jsonb);\n"

    # 1. The last three units, two tills asking for two each at the same moment. The first to
    #    lock the product holds it a moment longer, so the second certainly waits on it.
    psql(f"update public.products set quantity = 3 where id = '{product}'")
    psql(f"delete from public.sale_items where product_id = '{product}'")
    before = int(psql(f"select count(*) from public.sales where branch_id = '{a1}'"))
    body = "begin;\n" + sale_sql([(product, 2)]) + "select pg_sleep(0.3);\ncommit;\n"
    outputs = run_together([(ids["cashier"], body), (ids["manager"], body)])
    stock = int(psql(f"select quantity from public.products where id = '{product}'"))
    sold = int(psql(f"select coalesce(sum(quantity), 0) from public.sale_items where product_id = '{product}'"))
    refusals = sum(err.count("insufficient stock") for _, err in outputs)
    after = int(psql(f"select count(*) from public.sales where branch_id = '{a1}'"))
    check(stock == 1 and sold == 2 and after - before == 1 and refusals == 1,
          "two tills selling the last units: one sale, the other refused for insufficient stock",
          f"stock {stock}, sold {sold}, new sales {after - before}, refusals {refusals}\n{outputs}")

    # 2. Streams of one-unit sales from two tills against 40 units.
    psql(f"update public.products set quantity = 40 where id = '{product}'")
    psql(f"delete from public.sale_items where product_id = '{product}'")
    body = sale_sql([(product, 1)]) * 30
    outputs = run_together([(ids["cashier"], body), (ids["owner"], body)])
    stock = int(psql(f"select quantity from public.products where id = '{product}'"))
    sold = int(psql(f"select coalesce(sum(quantity), 0) from public.sale_items where product_id = '{product}'"))
    refusals = sum(err.count("insufficient stock") for _, err in outputs)
    other_errors = [line for _, err in outputs for line in err.splitlines()
                    if "ERROR" in line and "insufficient stock" not in line]
    check(stock == 0 and sold == 40 and refusals == 20 and not other_errors,
          "two tills selling 60 single units against 40 in stock: exactly 40 sold, stock 0",
          f"stock {stock}, sold {sold}, refusals {refusals}, other errors {other_errors}")

    # 2b. The sales of those streams (and the first race) took receipt numbers in turn: every
    #     sale of the branch has its own, and the refused checkouts left no gap.
    numbers = psql(f"select count(*), count(distinct receipt_no), min(receipt_no), max(receipt_no) "
                   f"from public.sales where branch_id = '{a1}'")
    count, distinct, low, high = (int(x) for x in numbers.split("|"))
    check(count == distinct and low == 1 and high == count,
          "two tills numbering their sales at once: distinct receipt numbers 1..N, no gap after refusals",
          f"sales {count}, distinct numbers {distinct}, from {low} to {high}")

    # 3. The same two products in opposite cart order from two tills: products are locked in one
    #    order, so neither till deadlocks the other.
    psql(f"update public.products set quantity = 1000 where id = '{product}'")
    beans = psql(f"insert into public.products (business_id, branch_id, name, selling_price, cost_price, quantity) "
                 f"values ('{biz}', '{a1}', 'Beans', 4, 2, 1000) returning id").splitlines()[0]
    outputs = run_together([
        (ids["cashier"], sale_sql([(product, 1), (beans, 1)]) * 25),
        (ids["manager"], sale_sql([(beans, 1), (product, 1)]) * 25),
    ])
    errors = [line for _, err in outputs for line in err.splitlines() if "ERROR" in line]
    stocks = psql(f"select string_agg(quantity::text, ',' order by name) from public.products "
                  f"where id in ('{product}', '{beans}')")
    check(not errors and stocks == "950,950",
          "two tills selling two products in opposite order: no deadlock, every sale stored",
          f"errors {errors}, stocks {stocks}")

    # 4. Repayments racing for one balance: a credit sale of 100.00, two staff paying 60 at once.
    psql(f"update public.products set quantity = 10, selling_price = 10 where id = '{product}'")
    sale = psql(
        "begin; select tests.sign_in('%s'); select public.checkout_sale('%s', '%s', 'Credit', "
        "'[{\"product_id\":\"%s\",\"quantity\":10}]'::jsonb, '%s'); commit;"
        % (ids["owner"], biz, a1, product, ids["a1.customer"])
    ).splitlines()[-1]
    pay = "begin;\nselect public.record_credit_payment('%s', 60, 'Cash', 'race');\nselect pg_sleep(0.3);\ncommit;\n" % sale
    outputs = run_together([(ids["manager"], pay), (ids["accountant"], pay)])
    paid = float(psql(f"select coalesce(sum(amount), 0) from public.credit_payments where sale_id = '{sale}'"))
    refusals = sum(err.count("payment exceeds remaining balance") for _, err in outputs)
    check(paid == 60 and refusals == 1,
          "two repayments of 60 racing for a balance of 100: one stored, one refused",
          f"paid {paid}, refusals {refusals}\n{outputs}")

    # 5. Streams of small repayments from two staff until the balance is gone.
    pay = "select public.record_credit_payment('%s', 3, 'Cash', 'stream');\n" % sale
    outputs = run_together([(ids["manager"], pay * 10), (ids["owner"], pay * 10)])
    paid = float(psql(f"select coalesce(sum(amount), 0) from public.credit_payments where sale_id = '{sale}'"))
    other_errors = [line for _, err in outputs for line in err.splitlines()
                    if "ERROR" in line and "payment exceeds remaining balance" not in line]
    check(paid == 99 and not other_errors,
          "twenty repayments of 3 against a balance of 40: the total stops at 99 of 100",
          f"paid {paid}, other errors {other_errors}")

    # 6. A late commit. A long transaction stores an expense and stays open while a short one stores
    #    another and commits. A refresh asking for the watermark now waits for the long one: it
    #    answers only once that has committed, so the reads after it find both rows, each marked
    #    below the watermark; a write after it is marked at the watermark or above.
    def expenses_since(watermark):
        return psql("begin; select tests.sign_in('%s'); select coalesce(string_agg(title || '=' || change_id, ','"
                    " order by title), '') from public.expenses where business_id = '%s' and change_id >= %s;"
                    " commit;" % (ids["owner"], biz, watermark)).splitlines()[-1]

    def watermark():
        return psql("begin; select tests.sign_in('%s'); select public.sync_business_watermark('%s'); commit;"
                    % (ids["owner"], biz)).splitlines()[-1]

    late_gate = GATE + 1
    start_mark = watermark()
    psql(f"select pg_advisory_lock({late_gate})")
    long_writer = start(session_script(ids["owner"], (
        "begin;\n"
        f"insert into public.expenses (business_id, branch_id, title, amount) values ('{biz}', '{a1}', 'Late', 1);\n"
        f"select pg_advisory_lock_shared({late_gate});\n"
        "commit;\n")))
    waiting = wait_until("select count(*) = 1 from pg_locks where locktype = 'advisory' "
                         "and objid = %d and not granted" % late_gate)
    psql(f"insert into public.expenses (business_id, branch_id, title, amount) values ('{biz}', '{a1}', 'Early', 1)")
    asking = start(session_script(ids["owner"], f"select public.sync_business_watermark('{biz}');\n"))
    time.sleep(0.5)
    held_back = asking.poll() is None
    psql(f"select pg_advisory_unlock({late_gate})")
    long_writer.communicate(timeout=60)
    out, err = asking.communicate(timeout=60)
    mark = (out.strip().splitlines() or [""])[-1]
    first = expenses_since(start_mark)
    psql(f"insert into public.expenses (business_id, branch_id, title, amount) values ('{biz}', '{a1}', 'After', 1)")
    second = expenses_since(mark)
    seen = dict(item.split("=") for item in first.split(",") if item)
    again = dict(item.split("=") for item in second.split(",") if item)
    check(waiting and held_back and mark.isdigit() and "Late" in seen and "Early" in seen
          and int(seen["Late"]) < int(mark) and int(seen["Early"]) < int(mark)
          and list(again) == ["After"] and int(again["After"]) >= int(mark),
          "the watermark waits for a long transaction; what it covers is read after it, what follows is marked above",
          f"held back {held_back}, watermark {mark!r} {err}, first read {first}, second read {second}")

    # 7. The last unit of a sale line taken back from two places at once: one return, one refusal.
    psql(f"update public.products set quantity = 10 where id = '{product}'")
    sold = psql(
        "begin; select tests.sign_in('%s'); select public.checkout_sale('%s', '%s', 'Cash', "
        "'[{\"product_id\":\"%s\",\"quantity\":1}]'::jsonb); commit;"
        % (ids["owner"], biz, a1, product)).splitlines()[-1]
    item = psql(f"select id from public.sale_items where sale_id = '{sold}'")
    back = ("begin;\nselect public.return_sale_items('%s', '[{\"sale_item_id\":\"%s\",\"quantity\":1}]'::jsonb, "
            "'Cash', 'race');\nselect pg_sleep(0.3);\ncommit;\n" % (sold, item))
    outputs = run_together([(ids["owner"], back), (ids["manager"], back)])
    returned = int(psql(f"select coalesce(sum(quantity), 0) from public.sale_return_items where sale_id = '{sold}'"))
    stock = int(psql(f"select quantity from public.products where id = '{product}'"))
    refusals = sum(err.count("return exceeds quantity sold") for _, err in outputs)
    check(returned == 1 and stock == 10 and refusals == 1,
          "two returns of the last unit of a line at once: one taken back, the other refused",
          f"returned {returned}, stock {stock}, refusals {refusals}\n{outputs}")

    # 8. A shift closed while its cashier's sales are being stored: sales begun before the close
    #    join the shift however late they are stored (after the close has counted), and each
    #    recomputes it as it commits, holding its transaction open a moment after. Its expected
    #    cash must count every sale that joined it.
    products = [product] + [psql(
        "insert into public.products (business_id, branch_id, name, cost_price, selling_price, quantity) "
        f"values ('{biz}', '{a1}', 'Race {n}', 6, 10, 100) returning id").splitlines()[-1] for n in range(3)]
    psql(f"update public.products set quantity = 100 where id = '{product}'")
    shift = psql("begin; select tests.sign_in('%s'); select public.open_shift('%s', '%s', 50); commit;"
                 % (ids["cashier"], biz, a1)).splitlines()[-1]
    # A sale's time is its transaction's start: the sales begin, the close begins a moment later.
    # Each sale recomputes the shift at once (set constraints: what its commit would do).
    sells = [(ids["cashier"], "begin;\nselect now();\nselect pg_sleep(0.4);\n" + sale_sql([(p, 1)])
              + "set constraints all immediate;\nselect pg_sleep(0.3);\ncommit;\n")
             for p in products]
    close = ("select pg_sleep(0.1);\nbegin;\nselect (public.close_shift('%s', 0, 'race')).id;\ncommit;\n"
             % shift)
    outputs = run_together(sells + [(ids["manager"], close)])
    joined = int(psql(f"select count(*) from public.sales where shift_id = '{shift}'"))
    expected, cash_sales = psql(f"select expected_cash, cash_sales from public.shifts where id = '{shift}'").split("|")
    errors = [err for _, err in outputs if "ERROR" in err]
    check(not errors and joined == 4 and float(cash_sales) == 40 and float(expected) == 90,
          "sales stored at once after their shift was closed are all in its expected cash",
          f"joined {joined}, cash sales {cash_sales}, expected {expected}, errors {errors}")

    # 9. A stock count applied by two people at once while a till sells the counted product: one
    #    apply goes through, the other is told it is applied already, no sale is refused, and the
    #    stock ends at what was counted less what was sold since.
    psql(f"update public.products set quantity = 100 where id = '{product}'")
    count = psql("select gen_random_uuid()")
    psql("begin; select tests.sign_in('%s'); select public.start_stock_count('%s', '%s', '%s');"
         " select public.count_stock('%s', '%s', 90); commit;"
         % (ids["stock_manager"], count, biz, a1, count, product))
    apply = ("begin;\nselect public.apply_stock_count('%s', 'theft');\nselect pg_sleep(0.2);\ncommit;\n" % count)
    outputs = run_together([(ids["owner"], apply), (ids["manager"], apply),
                            (ids["cashier"], sale_sql([(product, 1)]) * 20)])
    stock = int(psql(f"select quantity from public.products where id = '{product}'"))
    adjustments = int(psql(f"select count(*) from public.stock_adjustments where count_id = '{count}'"))
    refusals = sum(err.count("stock count already applied") for _, err in outputs)
    other_errors = [line for _, err in outputs for line in err.splitlines()
                    if "ERROR" in line and "stock count already applied" not in line
                    and "current transaction is aborted" not in line]
    check(stock == 70 and adjustments == 1 and refusals == 1 and not other_errors,
          "a count applied twice at once while a till sells: applied once, every sale kept",
          f"stock {stock}, adjustments {adjustments}, refusals {refusals}, errors {other_errors}\n{outputs}")

    control.close()
    print(f"1..{len(results)}")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
