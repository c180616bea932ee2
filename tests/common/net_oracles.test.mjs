// The core's version parser and address resolution, put to the same questions as npm's
// semver and Node's URL. The probe program answers for the core (KR_NET_ORACLE_PROBE).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { test } from 'node:test';

const semver = createRequire(new URL('../../ui/package.json', import.meta.url))('semver');

function ask(questions) {
  const output = execFileSync(process.env.KR_NET_ORACLE_PROBE, {
    input: questions.map((q) => JSON.stringify(q)).join('\n') + '\n',
  });
  return output.toString().trim().split('\n').map((line) => JSON.parse(line));
}

// Well-formed versions on which both readers agree, the ordering examples among them.
const versions = [
  '0.0.0', '0.0.4', '1.2.3', '10.20.30', '1.1.2-prerelease+meta', '1.1.2+meta', '1.1.2+meta-valid',
  '1.0.0-alpha', '1.0.0-alpha.1', '1.0.0-alpha.beta', '1.0.0-beta', '1.0.0-beta.2',
  '1.0.0-beta.11', '1.0.0-rc.1', '1.0.0', '1.0.0-alpha.beta.1', '1.0.0-alpha0.valid',
  '1.0.0-alpha.0valid', '1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay',
  '1.0.0-rc.1+build.1', '2.0.0-rc.1+build.123', '1.2.3-beta', '10.2.3-DEV-SNAPSHOT',
  '1.2.3-SNAPSHOT-123', '2.0.0+build.1848', '2.0.1-alpha.1227', '1.0.0+0.build.1-rc.10000aaa-kk-0.1',
  '1.0.0-0A.is.legal', '1.2.3----RC-SNAPSHOT.12.9.1--.12+788', '1.2.3----R-S.12.9.1--.12+meta',
  '1.9.0', '1.10.0', '1.10.0-rc.1', '2.0.0-beta', '1.9.9', '1.0.0-2', '1.0.0-10', '1.0.0-a9',
  '1.0.0-a10', '1.0.0-1', '1.0.0-a', '1.0.0-alpha.1.0', '1.0.0-9007199254740991',
  '9007199254740991.0.0', '0.1.31', '1.0.0+001',
];

// Texts both readers refuse.
const refused = [
  '', '1', '1.2', '1.2.3.4', '01.1.1', '1.01.1', '1.1.01', '1.2.3-0123', '1.2.3-0123.0123',
  '1.1.2+.123', '+invalid', '-invalid', '-invalid+invalid', 'alpha', 'alpha.beta.1', '1.0.0-alpha_beta',
  '1.0.0-alpha..', '1.0.0-alpha..1', '1.2.3.DEV', '1.2-SNAPSHOT', '1.2-RC-SNAPSHOT',
  '-1.0.3-gamma+b7718', '+justmeta', '9.8.7+meta+meta', '9.8.7-whatever+meta+meta', '1.2.3-',
  '1.2.3+', '1.2.3-a.', '1.2.3-ü', 'banana', '1.2.3x', '1..2', '=1.2.3',
];

test('well-formed versions parse, and print as they were written', () => {
  const answers = ask(versions.map((v) => ({ parse: v })));
  versions.forEach((v, i) => {
    assert.equal(semver.valid(v), semver.clean(v), v);
    assert.ok(semver.valid(v), `the oracle reads ${v}`);
    assert.deepEqual(answers[i], { ok: true, text: v }, v);
  });
});

test('malformed versions are refused with a description', () => {
  const answers = ask(refused.map((v) => ({ parse: v })));
  refused.forEach((v, i) => {
    assert.equal(semver.valid(v), null, `the oracle refuses ${JSON.stringify(v)}`);
    assert.equal(answers[i].ok, false, JSON.stringify(v));
    assert.ok(answers[i].error.length > 0);
  });
});

test('precedence agrees with the oracle on every pair', () => {
  const pairs = versions.flatMap((a) => versions.map((b) => [a, b]));
  const answers = ask(pairs.map((pair) => ({ compare: pair })));
  pairs.forEach(([a, b], i) => {
    assert.equal(answers[i].precedence, semver.compare(a, b), `${a} against ${b}`);
    // Build metadata only breaks ties: the order refines precedence.
    if (answers[i].precedence !== 0) assert.equal(answers[i].order, answers[i].precedence);
    else assert.equal(answers[i].order === 0, a === b, `${a} against ${b}`);
  });
});

// Where the core is stricter than npm, or orders what npm leaves equal.
test('our own rules: no leading v or blanks, build metadata as the last tie-break', () => {
  const stricter = ['v1.2.3', 'v1.2.3-rc.1', ' 1.2.3', '1.2.3 ', '\t1.2.3'];
  ask(stricter.map((v) => ({ parse: v }))).forEach((answer, i) => {
    assert.ok(semver.valid(stricter[i]), `the oracle reads ${JSON.stringify(stricter[i])}`);
    assert.equal(answer.ok, false, JSON.stringify(stricter[i]));
  });
  // Numbers beyond JavaScript's safe integers still read as whole numbers.
  assert.deepEqual(ask([{ parse: '9007199254740992.0.0' }])[0], { ok: true, text: '9007199254740992.0.0' });
  assert.equal(ask([{ parse: '18446744073709551616.0.0' }])[0].ok, false);

  const ordered = [
    ['1.0.0', '1.0.0+build'],
    ['1.0.0+build.2', '1.0.0+build.10'],
    ['1.0.0+01', '1.0.0+1'],
    ['1.0.0+a', '1.0.0+a.b'],
    ['1.0.0+1', '1.0.0+a'],
    ['1.0.0-rc.1+zzz', '1.0.0'],
  ];
  ask(ordered.map((pair) => ({ compare: pair }))).forEach((answer, i) => {
    assert.equal(answer.order, -1, ordered[i].join(' against '));
  });
});

const base = 'https://example.test/download/releases.json';
const references = [
  [base, 'linux/app.deb'], [base, 'https://other.test/x.deb'], [base, '../a.deb'],
  [base, '../../../../a.deb'], [base, '/abs/a.deb'], [base, '//cdn.test/a.deb'], [base, '?v=2'],
  [base, '#frag'], [base, './a/./b/../c.deb'], [base, 'a b.deb'], [base, 'a%20b.deb'],
  [base, 'http://127.0.0.1:8080/a.deb'], [base, ''], [`${base}?x=1`, 'a.deb'],
  ['https://example.test:443/download/releases.json', 'a.deb'],
  ['https://EXAMPLE.test/download/releases.json', 'A.deb'], [base, 'g;x?y#s'],
  [base, 'ftp://files.test/a.deb'], [base, 'a\\b.deb'], [base, 'https:a.deb'], [base, '.'],
  [base, '..'], [base, 'ünï.deb'], [base, 'mailto:x@y.test'], [`${base}#top`, '#other'],
  [base, '  a.deb  '], [base, 'a\tb.deb'], [base, 'a"b<c>`d{e}.deb'], [base, "a.deb?q=a b\"c'd"],
  [base, 'a.deb#x y'], [base, 'HTTPS://Other.TEST:443/Path'], [base, 'http://other.test:80/a'],
  [base, 'a%2fb%c3.deb'], [base, 'https://user:pw@host.test/a'], [base, 'https://[::1]:8443/a'],
  ['http://127.0.0.1:5000/releases.json', 'linux/app.deb'],
  // The examples of RFC 3986, section 5.4.
  ...['g', './g', 'g/', '/g', '//g', '?y', 'g?y', '#s', 'g#s', 'g?y#s', ';x', 'g;x', 'g;x?y#s',
    '', '.', './', '..', '../', '../g', '../..', '../../', '../../g', '../../../g',
    '../../../../g', '/./g', '/../g', 'g.', '.g', 'g..', '..g', './../g', './g/.', 'g/./h',
    'g/../h', 'g;x=1/./y', 'g;x=1/../y', 'g?y/./x', 'g?y/../x', 'g#s/./x', 'g#s/../x',
  ].map((reference) => ['http://a.test/b/c/d;p?q', reference]),
];

test('download addresses resolve as Node resolves them', () => {
  const answers = ask(references.map((pair) => ({ resolve: pair })));
  references.forEach(([from, reference], i) => {
    let expected;
    try {
      expected = new URL(reference, from).href;
    } catch {
      expected = reference;
    }
    assert.equal(answers[i].url, expected, `${JSON.stringify(reference)} against ${from}`);
  });
});

test('a reference in another scheme without "//" stays as written', () => {
  // Node reads http:g against an https: list as http://g/; by the rules for relative
  // references it is an absolute address of its own, which names no host: it is shown as is.
  assert.equal(new URL('http:g', base).href, 'http://g/');
  assert.deepEqual(ask([{ resolve: [base, 'http:g'] }])[0], { url: 'http:g' });
});
