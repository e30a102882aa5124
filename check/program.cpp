#include "program.h"
#include "functions.h"
#include "summary.h"

std::vector<std::string> kernel_faults(const Binary &bin, const ArchRules &rules, const KernelFacts &k,
                                       const std::string &form, const Build &build, std::string *code)
{
    std::string function = form.empty() ? k.kernel : form + "::" + k.kernel;
    return judge_kernel(summarise_kernel(bin, rules, function), k, form, build, code);
}

std::vector<std::string> sweep_faults(const Binary &bin, const ArchRules &rules, const char *sweep, long step)
{
    return judge_sweep(summarise_sweep(bin, rules, sweep), step);
}

std::vector<std::string> chain_faults(const Binary &bin, const ArchRules &rules, std::string *code)
{
    return judge_chain(summarise_kernel(bin, rules, "clock_chain"), code);
}

std::vector<std::string> dispatcher_faults(const Binary &bin, const ArchRules &rules, const std::string &kernel)
{
    return judge_dispatcher(summarise_dispatcher(bin, rules, kernel), {"sse::" + kernel, "avx::" + kernel});
}

std::vector<std::string> instrumentation_faults(const Binary &bin)
{
    return instrumentation_faults(summarise_program(bin).names);
}

bool may_lack(const Binary &bin, const std::string &program, const KernelFacts &k)
{
    return may_lack(summarise_program(bin), program, k, !find_functions(bin, std::string(k.kernel) + "(").empty());
}

std::vector<KernelCase> kernel_cases(const Binary &bin, bool portable)
{
    return kernel_cases(bin.machine, portable);
}

std::vector<std::string> program_faults(const Binary &bin, const std::string &program, bool portable)
{
    bool loops_judged = false;
    ProgramSummary p = summarise_program(bin);
    std::vector<std::string> faults = judge_program(p, &loops_judged);
    if (!loops_judged)
        return faults;
    const ArchRules &r = *rules_named(bin.machine);
    auto add = [&](const std::string &what, const std::vector<std::string> &found, const std::string &code) {
        for (const std::string &f : found)
            faults.push_back(what + ": " + f);
        if (!found.empty() && !code.empty())
            faults.push_back(what + ": the loop:\n" + code);
    };
    bool kernels = program == "opcost2" || program == "opcost21" || program == "opbench";
    bool sweeps = program == "matsweep" || program == "opbench";
    if (kernels) {
        Build build = build_of(program, portable);
        for (const KernelCase &c : kernel_cases(bin.machine, portable)) {
            KernelSummary s = summarise_kernel(bin, r, c.function());
            if (may_lack(p, program, *c.facts, s.found))
                continue;
            std::string code;
            add(c.function(), judge_kernel(s, *c.facts, c.form, build, &code), code);
            // once per kernel in two forms, where its forms are
            if (c.form == "avx")
                add(c.kernel, dispatcher_faults(bin, r, c.kernel), "");
        }
    }
    if (sweeps)
        for (const SweepFacts &w : SWEEPS)
            add(w.sweep, judge_sweep(summarise_sweep(bin, r, w.sweep), w.step), "");
    if (program == "opbench") {
        std::string code;
        add("clock_chain", judge_chain(summarise_kernel(bin, r, "clock_chain"), &code), code);
    }
    if (!kernels && !sweeps)
        faults.push_back("no program of this name has rules: " + program);
    return faults;
}
