// Runs the Khronos glTF validator over .gltf and .glb files, with the
// resources they name (buffers, images) read from beside them, and prints
// one JSON line per file:
//   {"file": F, "errors": E, "warnings": W, "infos": I, "hints": H,
//    "issues": [{"code", "severity", "pointer", "message"}, ...]}
// with the errors and warnings among the issues. A file that the validator
// cannot take at all gives {"file": F, "failure": "..."}.
// Usage: node validate.js FILE...
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

async function validate(file) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
        uri: path.basename(file),
        maxIssues: 0,
        writeTimestamp: false,
        externalResourceFunction: (uri) =>
            new Promise((resolve, reject) => {
                fs.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri)), (error, data) => {
                    if (error) reject(error.toString());
                    else resolve(new Uint8Array(data));
                });
            }),
    });
    const issues = report.issues;
    return {
        file: file,
        errors: issues.numErrors,
        warnings: issues.numWarnings,
        infos: issues.numInfos,
        hints: issues.numHints,
        // Severity 0 is an error, 1 a warning.
        issues: issues.messages.filter((m) => m.severity <= 1).map((m) => ({
            code: m.code, severity: m.severity, pointer: m.pointer, message: m.message,
        })),
    };
}

(async () => {
    if (process.argv.length < 3) {
        console.error('usage: node validate.js FILE...');
        process.exit(2);
    }
    for (const file of process.argv.slice(2)) {
        let line;
        try {
            line = await validate(file);
        } catch (failure) {
            line = {file: file, failure: String(failure)};
        }
        console.log(JSON.stringify(line));
    }
})();
