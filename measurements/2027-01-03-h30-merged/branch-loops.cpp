/*
 * Estimates the cost of a mispredicted branch in core cycles by running one loop of eight branches
 * per byte over a repeating pattern and over two pseudo-random fills. The clock rate is measured
 * first, because it turns every later time into cycles. The excess over the pattern is doubled, on
 * the assumption that half of the random branches miss.
 */
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
static double now(){timespec t;clock_gettime(CLOCK_MONOTONIC,&t);return t.tv_sec+t.tv_nsec*1e-9;}
static void xs(unsigned char *out, size_t size){ uint64_t x = 0x9e3779b97f4a7c15u; for(size_t k=0;k<size;k++){ x^=x<<13; x^=x>>7; x^=x<<17; out[k]=(unsigned char)(x>>56);} }
static void sm(unsigned char *p, size_t n, uint64_t seed){ for(size_t k=0;k<n;k++){ uint64_t z=(seed+=0x9e3779b97f4a7c15u); z=(z^(z>>30))*0xbf58476d1ce4e5b9u; z=(z^(z>>27))*0x94d049bb133111ebu; z^=z>>31; p[k]=(unsigned char)(z>>56);} }
// Adds 1 to t if bit b is set. The label is 1 followed by b (11 to 1128), which keeps it distinct
// from the loop's own label 1.
#define STEP_R(b) "test $" #b ", %[w]\n\t jz 1" #b "f\n\t add $1, %[t]\n1" #b ":\n\t"
static uint64_t branch_reg(const unsigned char *s, uint64_t mask, uint64_t n){ uint64_t t=0,j=0,w=0;
 // n must not be 0: it is decremented before the test and would wrap.
 asm volatile(".p2align 6\n1:\n\t" "movzbl (%[s],%[j]), %k[w]\n\t add $1, %[j]\n\t and %[m], %[j]\n\t" STEP_R(1) STEP_R(2) STEP_R(4) STEP_R(8) STEP_R(16) STEP_R(32) STEP_R(64) STEP_R(128) "sub $1, %[n]\n\t jnz 1b"
 : [t]"+r"(t),[j]"+r"(j),[w]"+r"(w),[n]"+r"(n) : [s]"r"(s),[m]"r"(mask) : "cc","memory"); return t;}
static uint64_t branch_ob(const unsigned char *s, uint64_t mask, uint64_t n){ uint64_t t=0,j=0,w=0,i=0;
 // Unlike branch_reg, counts i up to n and skips the loop when n is 0.
 asm volatile("cmp %[n], %[i]\n\t je 2f\n\t .p2align 6\n1:\n\t" "movzbl (%[s],%[j]), %k[w]\n\t add $1, %[j]\n\t and %[m], %[j]\n\t" STEP_R(1) STEP_R(2) STEP_R(4) STEP_R(8) STEP_R(16) STEP_R(32) STEP_R(64) STEP_R(128) "add $1, %[i]\n\t cmp %[n], %[i]\n\t jne 1b\n2:"
 : [t]"+r"(t),[j]"+r"(j),[w]"+r"(w),[i]"+r"(i) : [n]"r"(n), [s]"r"(s),[m]"r"(mask) : "cc","memory"); return t;}
static uint64_t chain(uint64_t n){ uint64_t x=0; for(uint64_t i=0;i<n;i++) asm volatile(".rept 32\n\t add $1, %[x]\n\t .endr" : [x]"+r"(x)); return x;}
int main(){ size_t N=64u<<20; unsigned char *a=(unsigned char*)aligned_alloc(4096,N), *b=(unsigned char*)aligned_alloc(4096,N), *p=(unsigned char*)aligned_alloc(4096,N);
 xs(a,N); sm(b,N,12345); for(size_t k=0;k<N;k++) p[k]=0x55;
 // Each add needs the one before, so about one finishes per cycle: 640 million in 0.16 s gives 4
 // GHz.
 double bc=1e9; for(int r=0;r<5;r++){double t=now(); chain(20000000); t=now()-t; if(t<bc)bc=t;} double ghz=32.0*20000000/bc/1e9; printf("ghz %.3f\n",ghz);
 uint64_t n=1u<<25; for(int round=0;round<3;round++){ const unsigned char* s[3]={p,a,b}; double c[4];
 // N-1 wraps the index only because N is a power of two. Slot 3 reruns a through branch_ob, so
 // c[3] against c[1] compares the loop forms.
 for(int q=0;q<4;q++){ double best=1e9; for(int r=0;r<5;r++){ double t=now(); if(q<3) branch_reg(s[q],N-1,n); else branch_ob(a,N-1,n); t=now()-t; if(t<best)best=t;} c[q]=best*ghz*1e9/(n*8.0); }
 printf("opbench counter: xorshift %.3f miss %.2f\n", c[3], (c[3]-c[0])*2); printf("round %d  pattern %.3f  xorshift %.3f  splitmix %.3f cycles/branch; miss (x-p)/0.5 %.2f, (s-p)/0.5 %.2f\n",round,c[0],c[1],c[2],(c[1]-c[0])*2,(c[2]-c[0])*2); }
}
