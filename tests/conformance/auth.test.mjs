// supabase-js auth against ledgora-backend: what the application's sign-up, verification,
// sign-in, recovery, password change and sign-out rely on.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { client, latestCode, ownerData, startServer, uniqueEmail } from './support.mjs';

test('sign-up with confirmation: user without session, code by e-mail, then sign-in', async () => {
  const supabase = client();
  const email = uniqueEmail('signup');
  const up = await supabase.auth.signUp({ email, password: 'conform-1', options: { data: ownerData('a') } });
  assert.equal(up.error, null);
  assert.equal(up.data.session, null);
  assert.equal(up.data.user.email, email);
  assert.equal(up.data.user.identities.length, 1);
  assert.equal(up.data.user.user_metadata.business_name, 'Shop a');

  const early = await supabase.auth.signInWithPassword({ email, password: 'conform-1' });
  assert.equal(early.error.code, 'email_not_confirmed');
  assert.equal(early.error.status, 400);
  const wrong = await supabase.auth.signInWithPassword({ email, password: 'not-it-1' });
  assert.equal(wrong.error.code, 'invalid_credentials');
  assert.equal(wrong.error.message, 'Invalid login credentials');

  // Within the minute of the first code: answered as for any address, nothing sent.
  const resend = await supabase.auth.resend({ type: 'signup', email });
  assert.equal(resend.error, null);

  const bad = await supabase.auth.verifyOtp({ email, token: '000000' === latestCode(email) ? '111111' : '000000', type: 'email' });
  assert.equal(bad.error.code, 'otp_expired');
  assert.equal(bad.error.status, 403);

  const verified = await supabase.auth.verifyOtp({ email, token: latestCode(email), type: 'email' });
  assert.equal(verified.error, null);
  assert.ok(verified.data.session.access_token);
  assert.equal(verified.data.user.email, email);
  const { data: current } = await supabase.auth.getUser();
  assert.equal(current.user.id, up.data.user.id);

  const again = await supabase.auth.signUp({ email, password: 'conform-2' });
  assert.equal(again.error, null);
  assert.deepEqual(again.data.user.identities, [], 'an existing account shows as empty identities');

  const fresh = client();
  const signedIn = await fresh.auth.signInWithPassword({ email, password: 'conform-1' });
  assert.equal(signedIn.error, null);
  assert.equal(signedIn.data.user.id, up.data.user.id);
});

// A pending (unconfirmed) address signed up again by somebody else, and an owner attaching it
// before it is confirmed: the account stays as its first sign-up made it and belongs to nobody's
// business until confirmed.
for (const c of [
  { name: 'a stranger signs the pending address up with another password', stranger: true },
  { name: 'the owner signs it up again with the same password', stranger: false },
]) {
  test(`pending sign-up taken over? ${c.name}`, async () => {
    const email = uniqueEmail('pending');
    const owner = client();
    const first = await owner.auth.signUp({ email, password: 'owner-pass-1', options: { data: ownerData('p') } });
    assert.equal(first.error, null);
    const again = await client().auth.signUp({
      email, password: c.stranger ? 'stranger-1' : 'owner-pass-1',
      options: { data: c.stranger ? { full_name: 'Stranger' } : ownerData('p') },
    });
    assert.equal(again.error, null, 'no refusal tells that the address is pending');
    assert.equal(again.data.session, null);
    assert.notEqual(again.data.user.id, first.data.user.id, 'nothing of the pending account is shown');
    assert.equal(again.data.user.identities.length, 1);

    const verified = await owner.auth.verifyOtp({ email, token: latestCode(email), type: 'signup' });
    assert.equal(verified.error, null);
    assert.equal(verified.data.user.id, first.data.user.id);
    assert.equal(verified.data.user.user_metadata.business_name, 'Shop p');
    assert.equal((await client().auth.signInWithPassword({ email, password: 'owner-pass-1' })).error, null);
    if (c.stranger) {
      const stranger = await client().auth.signInWithPassword({ email, password: 'stranger-1' });
      assert.equal(stranger.error.code, 'invalid_credentials');
    }
  });
}

test('an owner cannot attach an address before it is confirmed', async () => {
  const ownerEmail = uniqueEmail('attach-owner');
  const owner = client();
  await owner.auth.signUp({ email: ownerEmail, password: 'attach-1', options: { data: ownerData('q') } });
  await owner.auth.verifyOtp({ email: ownerEmail, token: latestCode(ownerEmail), type: 'signup' });
  const { data: branch } = await owner.from('branches').select('id,business_id').single();

  const email = uniqueEmail('pre-attached');
  const made = await client().auth.signUp({
    email, password: 'employee-1',
    options: { data: { account_type: 'employee', full_name: 'Early', business_id: branch.business_id } },
  });
  assert.equal(made.error, null);
  const inserted = await owner.from('business_members').insert({
    business_id: branch.business_id, user_id: made.data.user.id, branch_id: branch.id, role: 'cashier', active: true,
  });
  assert.equal(inserted.error.code, '42501');
  const held = await owner.rpc('hold_employee_login', {
    p_business_id: branch.business_id, p_email: email, p_branch_id: branch.id, p_role: 'cashier',
    p_full_name: 'Early', p_phone: '',
  });
  assert.equal(held.error, null);

  // Confirmed with the code alone: still in no business.
  const person = client();
  await person.auth.verifyOtp({ email, token: latestCode(email), type: 'signup' });
  assert.equal((await person.rpc('take_up_employee_login')).data, null);
  assert.deepEqual((await person.from('business_members').select('business_id')).data, []);
  // A password sign-in takes the held membership up.
  const employee = client();
  await employee.auth.signInWithPassword({ email, password: 'employee-1' });
  assert.equal((await employee.rpc('take_up_employee_login')).data, branch.business_id);
});

test('recovery code, then a new password; password change needs the current one', async () => {
  const supabase = client();
  const email = uniqueEmail('recover');
  await supabase.auth.signUp({ email, password: 'before-1' });
  await supabase.auth.verifyOtp({ email, token: latestCode(email), type: 'signup' });
  await supabase.auth.signOut({ scope: 'local' });

  const sent = await supabase.auth.resetPasswordForEmail(email);
  assert.equal(sent.error, null);
  const recovered = await supabase.auth.verifyOtp({ email, token: latestCode(email), type: 'recovery' });
  assert.equal(recovered.error, null);
  const updated = await supabase.auth.updateUser({ password: 'after-11' });
  assert.equal(updated.error, null);
  assert.equal(updated.data.user.email, email);

  const signedIn = await supabase.auth.signInWithPassword({ email, password: 'after-11' });
  assert.equal(signedIn.error, null);
  const missing = await supabase.auth.updateUser({ password: 'after-22' });
  assert.equal(missing.error.code, 'current_password_required');
  const wrongCurrent = await supabase.auth.updateUser({ password: 'after-22', current_password: 'nope-nope' });
  assert.equal(wrongCurrent.error.code, 'current_password_invalid');
  const changed = await supabase.auth.updateUser({ password: 'after-22', current_password: 'after-11' });
  assert.equal(changed.error, null);

  const old = await client().auth.signInWithPassword({ email, password: 'after-11' });
  assert.equal(old.error.code, 'invalid_credentials');
});

test('sign-out of this device ends the session at the server', async () => {
  const supabase = client();
  const email = uniqueEmail('signout');
  await supabase.auth.signUp({ email, password: 'signout-1' });
  const { data } = await supabase.auth.verifyOtp({ email, token: latestCode(email), type: 'signup' });
  const token = data.session.access_token;
  const out = await supabase.auth.signOut({ scope: 'local' });
  assert.equal(out.error, null);
  assert.equal((await supabase.auth.getSession()).data.session, null);
  // The server answers 403 session_not_found, which auth-js reports as a missing session.
  const after = await client().auth.getUser(token);
  assert.equal(after.data.user, null);
  assert.equal(after.error.name, 'AuthSessionMissingError');
});

let instant;
before(async () => { instant = await startServer(['--confirm-email', 'false']); });
after(async () => { await instant.stop(); });

test('sign-up without confirmation gives a session; the address cannot sign up twice', async () => {
  const supabase = client(instant.url, instant.key);
  const email = uniqueEmail('instant');
  const up = await supabase.auth.signUp({ email, password: 'instant-1', options: { data: ownerData('b') } });
  assert.equal(up.error, null);
  assert.ok(up.data.session.access_token);
  assert.ok(up.data.session.refresh_token);
  assert.ok(up.data.session.expires_in > 90);
  const { data: branches } = await supabase.from('branches').select('name');
  assert.deepEqual(branches, [{ name: 'Main Branch' }]);

  const twice = await client(instant.url, instant.key).auth.signUp({ email, password: 'instant-2' });
  assert.equal(twice.error.code, 'user_already_exists');
  assert.equal(twice.error.status, 422);

  const refreshed = await supabase.auth.refreshSession();
  assert.equal(refreshed.error, null);
  assert.notEqual(refreshed.data.session.refresh_token, up.data.session.refresh_token);
  const reused = await client(instant.url, instant.key).auth.refreshSession({ refresh_token: up.data.session.refresh_token });
  assert.equal(reused.error.code, 'refresh_token_already_used');
});
