// Answers, for each line "a b" of the file named by the first argument, npm
// semver's verdict as one line: "<valid a> <valid b> <compare a b>", the
// validity as 1 or 0 and the comparison as -1, 0, 1, or x when either is invalid.
const fs = require('fs');
const semver = require('semver');

const out = [];
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (line === '') continue;
  const [a, b] = line.split(' ');
  const validA = semver.valid(a) !== null;
  const validB = semver.valid(b) !== null;
  const order = validA && validB ? String(semver.compare(a, b)) : 'x';
  out.push(`${validA ? 1 : 0} ${validB ? 1 : 0} ${order}`);
}
process.stdout.write(out.join('\n') + '\n');
