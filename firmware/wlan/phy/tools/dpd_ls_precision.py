#!/usr/bin/env python3
"""Precision of the predistortion fit's two-column least squares, in two arithmetics.

The Householder bidiagonalisation and the implicit-shift QR sweeps on the 2 x 2
bidiagonal, in Q26, once with the pre-shifted forms (product (a >> 13) (b >> 13),
quotient (a / (b >> 13)) << 13, root isqrt(a) << 13) and once with full-width Q26
products, quotients and roots, against numpy.linalg.lstsq on 200 seeded systems of
each kind: random well-conditioned rows, and rows as the fit's bins give them (up to 8
samples within 3 to 30 amplitude steps of the bin's edge). Integer semantics are C's
(arithmetic shifts, truncating division).

    python3 dpd_ls_precision.py part     # the pre-shifted forms
    python3 dpd_ls_precision.py exact    # full width
"""
import numpy as np, random, math
def cdiv(a,b):
    q=abs(a)//abs(b)
    return q if (a>=0)==(b>=0) else -q
import sys
MODE=sys.argv[1]
def mul(a,b):
    return (a>>13)*(b>>13) if MODE=='part' else (a*b)>>26
def div(a,b):
    if MODE=='part':
        d=b>>13
        if d==0: d=1
        return cdiv(a,d)<<13
    if b==0: b=1
    return cdiv(a<<26,b)
def sqrt(a):
    if a<=0: return 0
    return math.isqrt(a)<<13 if MODE=='part' else math.isqrt(a<<26)
ONE=1<<26
def sign(x): return -1 if x<0 else 1
def house(x):
    # returns alpha, v (Householder vector) with H x = alpha e1, H = I - 2 v v^T / (v^T v)
    nrm=0
    for xi in x: nrm+=mul(xi,xi)
    nrm=sqrt(nrm)
    alpha=-sign(x[0])*nrm
    v=list(x); v[0]=x[0]-alpha
    vv=0
    for vi in v: vv+=mul(vi,vi)
    return alpha,v,vv
def apply(v,vv,y):
    if vv==0: return y
    s=0
    for vi,yi in zip(v,y): s+=mul(vi,yi)
    f=div(2*s,vv)
    return [yi-mul(f,vi) for vi,yi in zip(v,y)]
def part_ls(A,b):
    n=len(A)
    c0=[r[0] for r in A]; c1=[r[1] for r in A]
    a1,v1,vv1=house(c0)
    c1=apply(v1,vv1,c1); bb=apply(v1,vv1,list(b))
    d1=a1; e1=c1[0]
    if n>1:
        a2,v2,vv2=house(c1[1:])
        rest=apply(v2,vv2,bb[1:]); bb=[bb[0]]+rest
        d2=a2
    else:
        d2=0
    # SVD of B=[[d1,e1],[0,d2]] by implicit-shift QR (Golub-Kahan), 2x2
    U=[[ONE,0],[0,ONE]]; V=[[ONE,0],[0,ONE]]
    def rot(f,g):
        if g==0: return ONE,0,f
        r=sqrt(mul(f,f)+mul(g,g))
        if r==0: return ONE,0,0
        return div(f,r),div(g,r),r
    it=0
    while abs(e1)>(abs(d1)+abs(d2))>>20 and it<30:
        it+=1
        # Wilkinson shift from trailing 2x2 of B^T B
        t11=mul(d1,d1); t22=mul(d2,d2)+mul(e1,e1); t12=mul(d1,e1)
        dd=(t11-t22)//2 if t11-t22>=0 else -((t22-t11)//2)
        mu=t22-div(mul(t12,t12), dd+sign(dd)*sqrt(mul(dd,dd)+mul(t12,t12))) if (dd!=0 or t12!=0) else t22
        f=mul(d1,d1)-mu; g=mul(d1,e1)
        c,s,_=rot(f,g)
        # B = B G  (columns)
        nd1=mul(c,d1)+mul(s,e1); ne1=-mul(s,d1)+mul(c,e1); x21=mul(s,d2); nd2=mul(c,d2)
        V=[[mul(V[i][0],c)+mul(V[i][1],s), -mul(V[i][0],s)+mul(V[i][1],c)] for i in range(2)]
        c2,s2,r=rot(nd1,x21)
        d1=r; e1n=mul(c2,ne1)+mul(s2,nd2); d2=-mul(s2,ne1)+mul(c2,nd2); e1=e1n
        U=[[mul(U[i][0],c2)+mul(U[i][1],s2), -mul(U[i][0],s2)+mul(U[i][1],c2)] for i in range(2)]
    sv=[d1,d2]
    # x = sum_j (u_j^T c / s_j) v_j ; u_j = column j of U (in the 2-dim reduced space), c=bb[0:2]
    cvec=[bb[0], bb[1] if n>1 else 0]
    x=[0,0]
    for j in range(2):
        s=sv[j]
        if s==0: continue
        uc=mul(U[0][j],cvec[0])+mul(U[1][j],cvec[1])
        w=div(uc,s)
        x[0]+=mul(w,V[0][j]); x[1]+=mul(w,V[1][j])
    return x
random.seed(3)
worst=[];
for case in ['random','bin']:
  errs=[]; serr=[]
  for s in range(200):
    n=random.randint(2,8)
    A=[];b=[]
    if case=='random':
        for i in range(n):
            v=random.randint(200,4000); e=random.randint(200,4000)%2048
            A.append([v<<14, ((e*v)>>12)<<14]); b.append((v*5000//4096+random.randint(-40,40))*16384)
    else:
        # a real bin: r within [R, R+step], step ~ 3..30 magnitude units
        R=random.randint(300,3800); w=random.randint(3,30)
        for i in range(n):
            r=R+random.randint(0,w)
            A.append([r<<14, (((r-R)*r)>>12)<<14]); b.append(int((r*4500/4096 - 0.002*(r-R)*r + random.randint(-3,3))*16384))
    x=part_ls(A,b)
    ref=np.linalg.lstsq(np.array(A,float),np.array(b,float),rcond=None)[0]*2**26
    errs.append(abs(x[0]-ref[0])/2**26); serr.append(abs(x[1]-ref[1])/max(abs(ref[1]),2**20))
  print(case,'value err median %.5f max %.4f | slope rel err median %.3f max %.3f'%(np.median(errs),max(errs),np.median(serr),max(serr)))
