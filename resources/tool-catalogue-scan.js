// Script-folder scan of the tool catalogue. Plain ECMAScript 5 so that any
// host engine runs it. __qvl_scan_scripts(baseDir) returns the JSON text of
// an object mapping each script category to the ids of its scripts, taken
// from the "#feature-id <id> : <category> >" header in the first 4096
// characters of every .js file below baseDir. Symbolic links are never
// followed and folders deeper than MAX_DEPTH are left alone, so a link loop
// or a huge tree cannot stall the host. When the scan as a whole fails, the
// categories found so far come back together with the string member
// "__scan_error__" (categories are always arrays, so it cannot clash).
function __qvl_scan_scripts(baseDir) {
  var MAX_DEPTH = 16;
  var HEADER_CHARS = 4096;
  var BLOCKED = { "Benchmarks": true, "Development": true, "Instrumentation": true, "Render": true, "Testing": true };
  var HEADER = /#feature-id\s+(\S+)\s*:\s*([^>]+)>/;
  var categories = {};
  var files = [];

  function trim(s) {
    return String(s).replace(/^\s+|\s+$/g, "");
  }

  function listFolder(folder, depth) {
    if (depth > MAX_DEPTH)
      return;
    var find = new FileFind;
    var folders = [];
    try {
      if (find.begin(folder + "/*")) {
        do {
          var name = find.name;
          if (name == "." || name == ".." || find.isSymbolicLink)
            continue;
          if (find.isDirectory)
            folders.push(folder + "/" + name);
          else if (find.isFile && name.toLowerCase().slice(-3) == ".js")
            files.push(folder + "/" + name);
        } while (find.next());
      }
    } catch (e) {
      // an unreadable folder is skipped
    }
    try {
      find.end();
    } catch (e) {
    }
    for (var i = 0; i < folders.length; ++i)
      listFolder(folders[i], depth + 1);
  }

  function readHeader(path) {
    var text;
    try {
      text = File.readTextFile(path);
    } catch (e) {
      return;
    }
    var match = HEADER.exec(String(text).substring(0, HEADER_CHARS));
    if (!match)
      return;
    var id = trim(match[1]);
    var category = trim(match[2]);
    if (id.length == 0 || category.length == 0 || BLOCKED.hasOwnProperty(category))
      return;
    if (!categories.hasOwnProperty(category))
      categories[category] = [];
    categories[category].push(id);
  }

  try {
    listFolder(baseDir, 0);
    for (var i = 0; i < files.length; ++i)
      readHeader(files[i]);
  } catch (e) {
    categories["__scan_error__"] = String(e);
  }
  return JSON.stringify(categories);
}
