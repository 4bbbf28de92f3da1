// Scores the CVSS vectors of a file (one "<version> <vector>" a line) with the
// npm packages ae-cvss-calculator and, for version 4.0, cvss4. Prints one JSON
// line per vector: {"ae": score, "cvss4": score}, null where a package refuses
// the vector or gives no score. NODE_PATH names the packages' directory.
'use strict';
const fs = require('fs');
const ae = require('ae-cvss-calculator');
const cvss4 = require('cvss4');

const classes = { '2.0': ae.Cvss2, '3.0': ae.Cvss3P0, '3.1': ae.Cvss3P1, '4.0': ae.Cvss4P0 };

function aeScore(version, vector) {
  try {
    const parsed = new classes[version](vector);
    const score = version === '4.0' ? parsed.calculateOverallScore() : parsed.calculateScores().base;
    return typeof score === 'number' && !Number.isNaN(score) ? score : null;
  } catch (err) {
    return null;
  }
}

function cvss4Score(version, vector) {
  if (version !== '4.0') return null;
  try {
    return cvss4.calculateBaseScore(vector);
  } catch (err) {
    return null;
  }
}

const out = [];
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n')) {
  if (line === '') continue;
  const [version, vector] = line.split(' ');
  out.push(JSON.stringify({ ae: aeScore(version, vector), cvss4: cvss4Score(version, vector) }));
}
process.stdout.write(out.join('\n') + '\n');
