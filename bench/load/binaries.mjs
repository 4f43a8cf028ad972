// The server binaries a load script compares, from its arguments: `label=path`, or a bare path
// that is its own label. Exits with `usage` when none is named.
export function binariesFromArgs(usage) {
  const binaries = process.argv.slice(2).map((arg) => {
    const at = arg.indexOf('=');
    return at < 0 ? { label: arg, path: arg } : { label: arg.slice(0, at), path: arg.slice(at + 1) };
  });
  if (!binaries.length) {
    console.error(`usage: ${usage}`);
    process.exit(2);
  }
  return binaries;
}
