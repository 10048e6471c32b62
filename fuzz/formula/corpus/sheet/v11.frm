Kalvor formula
Version: 1.1
%PROP
10_10_T
Times New Roman
Symbol
%Item
0
0_0_60_40

0_13_F_F_F
0_0_0
%Item
14
10_5_50_30
x+1
0_13_T_F_T
200_0_0
%Item
15
50_5_70_30
p
1_14_F_T_F
0_0_0
%Item
13
0_40_30_60
Arrow
0_13_F_F_F
0_0_0
