// Lists the framework assemblies a game's scripts need: every assembly the given ones reference,
// and what those reference in turn, found in Mono's framework folder (or its Facades/).
//
//   mono AssemblyClosure.exe FRAMEWORK_DIR ASSEMBLY...
//
// Prints one path per line relative to FRAMEWORK_DIR, mscorlib.dll always among them. A reference
// that is neither one of the given assemblies nor in the framework is named on the standard error
// stream, and the exit status is 1.
using System;
using System.Collections.Generic;
using System.IO;
using System.Reflection;

static class AssemblyClosure
{
    static int Main(string[] arguments)
    {
        if (arguments.Length < 2)
        {
            Console.Error.WriteLine("usage: AssemblyClosure.exe FRAMEWORK_DIR ASSEMBLY...");
            return 2;
        }
        string framework = Path.GetFullPath(arguments[0]);
        var given = new HashSet<string>(StringComparer.OrdinalIgnoreCase);
        var pending = new Queue<string>();
        for (int i = 1; i < arguments.Length; ++i)
        {
            string file = Path.GetFullPath(arguments[i]);
            given.Add(Path.GetFileNameWithoutExtension(file));
            // An assembly's own name need not be its file's.
            try { given.Add(AssemblyName.GetAssemblyName(file).Name); } catch (Exception) { }
            pending.Enqueue(file);
        }

        var needed = new SortedSet<string>(StringComparer.Ordinal) { "mscorlib.dll" };
        var seen = new HashSet<string>(StringComparer.OrdinalIgnoreCase);
        int missing = 0;
        while (pending.Count > 0)
        {
            string file = pending.Dequeue();
            if (!seen.Add(file)) continue;
            AssemblyName[] references;
            try
            {
                references = Assembly.ReflectionOnlyLoadFrom(file).GetReferencedAssemblies();
            }
            catch (Exception error)
            {
                Console.Error.WriteLine(file + " cannot be read as an assembly: " + error.Message);
                ++missing;
                continue;
            }
            foreach (AssemblyName reference in references)
            {
                if (given.Contains(reference.Name)) continue;
                string relative = reference.Name + ".dll";
                if (!File.Exists(Path.Combine(framework, relative)))
                    relative = Path.Combine("Facades", reference.Name + ".dll");
                if (!File.Exists(Path.Combine(framework, relative)))
                {
                    Console.Error.WriteLine(Path.GetFileName(file) + " references " + reference.FullName +
                                            ", which is not in " + framework);
                    ++missing;
                    continue;
                }
                if (needed.Add(relative)) pending.Enqueue(Path.Combine(framework, relative));
            }
        }
        foreach (string relative in needed) Console.WriteLine(relative);
        return missing == 0 ? 0 : 1;
    }
}
