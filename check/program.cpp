/*
 * Turns a program's name, executable and listing into a flat list of fault lines, where an empty
 * list means a pass. The name and the machine read from the executable select a plan, and the
 * plan's rows become the function names that the later stages look for. Each stage takes the
 * earlier results as arguments, so nothing is kept between calls.
 */
#include "program.h"
#include "disassembly.h"
#include "exe_file.h"
#include "functions.h"
#include "summary.h"
#include "timed_loops.h"

#include <fstream>
#include <iterator>

Binary load_program(const std::string &path, const std::string &listing)
{
    Binary bin;
    bin.path = path;
    bin.error = read_exe(path, &bin);
    if (!bin.error.empty())
        return bin;
    // The executable has to be read first: the machine it names picks the rules that parse the
    // listing. Without rules the listing is never opened and error stays empty.
    const ArchRules *rules = rules_named(bin.machine);
    if (!rules)
        return bin;
    std::ifstream in(listing, std::ios::binary);
    if (!in) {
        bin.error = "cannot open the listing " + listing;
        return bin;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read_listing(text, *rules, &bin);
    return bin;
}

std::vector<KernelCase> kernel_cases(const std::string &machine, bool portable)
{
    // Only a non-portable x86-64 program is judged per form: a kernel with forms then gives two
    // cases, "sse" and "avx", and otherwise one with an empty form.
    bool forms = machine == "x86-64" && !portable;
    std::vector<KernelCase> r;
    for (int k = 0; k < N_KERNEL_FACTS; k++) {
        const KernelFacts &f = KERNEL_FACTS[k];
        if (forms && f.forms) {
            r.push_back({f.kernel, &f, "sse"});
            r.push_back({f.kernel, &f, "avx"});
        } else {
            r.push_back({f.kernel, &f, ""});
        }
    }
    return r;
}

CheckPlan plan_of(const std::string &program, const std::string &machine, bool portable)
{
    CheckPlan plan{program, {program == "opcost2", portable}, {}, {}, program == "opbench"};
    if (program == "opcost2" || program == "opcost21" || program == "opbench")
        plan.kernels = kernel_cases(machine, portable);
    if (program == "matsweep" || program == "opbench")
        plan.sweeps.assign(SWEEPS, SWEEPS + 2);
    return plan;
}

Judgement judged(const Binary &bin, const CheckPlan &plan)
{
    Wanted wanted;
    for (const KernelCase &c : plan.kernels) {
        wanted.timed.insert(c.function());
        // Two cases share one kernel name, so the avx one alone adds the dispatcher.
        if (c.form == "avx")
            wanted.dispatchers.insert(c.kernel);
    }
    for (const SweepFacts &w : plan.sweeps)
        wanted.sweeps.insert(w.sweep);
    if (plan.chain)
        wanted.timed.insert("clock_chain");
    ProgramFunctions functions = find_functions(bin, wanted);
    ProgramLoops loops = find_loops(bin, wanted, functions);
    ProgramSummary summary = summarise(bin, wanted, functions, loops);
    return judge(summary, plan);
}

std::vector<std::string> binary_faults(const Binary &bin, const std::string &program, bool portable)
{
    CheckPlan plan = plan_of(program, bin.machine, portable);
    Judgement j = judged(bin, plan);
    std::vector<std::string> faults = j.program;
    // The verdicts count only if the loops were judged; until then the program's own faults are
    // the whole answer.
    if (!j.loops_judged)
        return faults;
    for (const Verdict &v : j.verdicts) {
        for (const std::string &f : v.faults)
            faults.push_back(v.what + ": " + f);
        // The code follows all of a verdict's faults, once, however many there are.
        if (!v.faults.empty() && !v.code.empty())
            faults.push_back(v.what + ": the loop:\n" + v.code);
    }
    // An unknown name plans no kernels and no sweeps, so without this line it could pass with
    // nothing checked.
    if (plan.kernels.empty() && plan.sweeps.empty())
        faults.push_back("no program of this name has rules: " + program);
    return faults;
}

std::vector<std::string> program_faults(const std::string &program, const std::string &path, const std::string &listing,
                                        bool portable)
{
    return binary_faults(load_program(path, listing), program, portable);
}
