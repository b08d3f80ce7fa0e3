-- record_login with the business signed into: a person who works in two businesses is counted
-- once, in that business; without it (older callers) every membership counts.
begin;
select plan(10);
select tests.seed();

-- The manager of A also works as a cashier in B.
insert into public.business_members (business_id, user_id, branch_id, role, active)
values (tests.id('biz_b'), tests.id('manager'), tests.id('b1'), 'cashier', true);

create temp table counts_before as
select m.business_id, m.login_count,
       (select count(*) from public.employee_login_events e
        where e.business_id = m.business_id and e.user_id = m.user_id) as events
from public.business_members m where m.user_id = tests.id('manager');

create function pg_temp.gained(p_business text) returns text
    language sql
as $$
    select (m.login_count - b.login_count) || ' login(s), '
           || ((select count(*) from public.employee_login_events e
                where e.business_id = m.business_id and e.user_id = m.user_id) - b.events) || ' event(s)'
    from public.business_members m
    join counts_before b on b.business_id = m.business_id
    where m.user_id = tests.id('manager') and m.business_id = tests.id(p_business)
$$;

select tests.sign_in(tests.id('manager'));
select lives_ok(format('select public.record_login(%L)', tests.id('biz_b')),
                'a sign-in into B is recorded');
reset role;
select is(pg_temp.gained('biz_b'), '1 login(s), 1 event(s)', 'it counts once in B');
select is(pg_temp.gained('biz_a'), '0 login(s), 0 event(s)', 'and not in A');
select is((select e.branch_id from public.employee_login_events e
           where e.user_id = tests.id('manager') and e.business_id = tests.id('biz_b')
           order by e.logged_in_at desc limit 1),
          tests.id('b1'), 'the event carries the branch of the B membership');

-- Not a member of the business named: refused, nothing counted anywhere.
select tests.sign_in(tests.id('cashier_b'));
select throws_ok(format('select public.record_login(%L)', tests.id('biz_a')), '42501', 'not allowed',
                 'a sign-in into a business the caller does not work for is refused');
reset role;
select is((select login_count from public.business_members where user_id = tests.id('cashier_b')), 0,
          'the refused call counted nothing');

-- A deactivated membership is no sign-in into that business.
select tests.sign_in(tests.id('inactive'));
select throws_ok(format('select public.record_login(%L)', tests.id('biz_a')), '42501', 'not allowed',
                 'a deactivated member is refused');
reset role;

-- Callers that pass nothing still work, and count every active membership.
select tests.sign_in(tests.id('manager'));
select lives_ok('select public.record_login()', 'record_login without arguments still works');
reset role;
select is(pg_temp.gained('biz_a'), '1 login(s), 1 event(s)', 'without a business, A counts');
select is(pg_temp.gained('biz_b'), '2 login(s), 2 event(s)', 'and B counts again');

select * from finish();
rollback;
